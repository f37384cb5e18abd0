#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/Clock.h"
#include "base/Export.h"
#include "base/ProcedureName.h"
#include "ports/LogPorts.h"
#include "ports/ServerPorts.h"
#include "ports/SettingsListener.h"
#include "ports/SitePorts.h"
#include "state/ControlData.h"

namespace mervane {

// What a host gives the control: its surface, the communication server, the PLC variables
// (the same object for every control of the process), the clock, the log viewer, the executor
// that runs a backend's events on the control's thread, and the folder and base name of the
// control library (where the settings file lies).
struct OrviServices {
    ControlSite& site;
    CommunicationServer& server;
    PlcVariableAccess& plc;
    const Clock& clock;
    LogViewer& viewer;
    Executor& executor;
    std::string libraryFolder;
    std::string libraryName = "Mervane";
    // Told of every setting the control writes; optional.
    SettingsWriteListener settingsWrites = {};
};

// The control: one per machine on a panel screen. Its public members are what the host sets
// and reads; its handlers are what the host calls when a child raises an event. No member lets
// a failure reach the host. The library shows its users the public members only.
class Orvi {
  public:
    MERVANE_EXPORT explicit Orvi(OrviServices services);
    MERVANE_EXPORT ~Orvi();
    Orvi(const Orvi&) = delete;
    Orvi& operator=(const Orvi&) = delete;

    // The host interface.
    MERVANE_EXPORT void Start(bool value);
    MERVANE_EXPORT void Refresh(bool& value);
    MERVANE_EXPORT void Init(Int16& Nummer, Int16& AktuelleMaschine,
                             std::string& MaschinenBezeichnung, bool value);
    MERVANE_EXPORT std::int32_t AbsoluteHoehe();
    MERVANE_EXPORT void Terminate(bool& value);

    // The children's events.
    MERVANE_EXPORT void Timer_Timer();
    MERVANE_EXPORT void CommandReset_Click();
    MERVANE_EXPORT void CommandLevel_Click();
    MERVANE_EXPORT void CommandLogFile_Click();
    MERVANE_EXPORT void VWLanguage_LanguageChange(std::int32_t language);
    MERVANE_EXPORT void Varu_ObjDataAccess_Notify(std::string strVarName);

    // Read access for hosts, the scripted runner and tests.
    const mervane::InterfaceState& interfaceState() const { return InterfaceState; }
    const DataBlockTable& dataBlocks() const { return DataBlocks; }
    const MachineStatus& machine() const { return Machine; }
    const MachineStatus& machineWritten() const { return MachineWritten; }
    bool initDone() const { return InitDone; }
    // The settings file beside the control library.
    MERVANE_EXPORT std::string settingsFile() const;
    // Write access to the working record, for tests that need a state no host can produce.
    mervane::InterfaceState& workingRecordForTest() { return InterfaceState; }

  private:
    void UserControl_Initialize();
    void UserControl_Terminate();
    void SchrittStart();
    void SchrittNeueVerbindung();
    void StarteUndWarte(const std::string& logFile);
    void releaseServerObjects();

    OrviServices services_;
    MachineStatus Machine;
    bool InitDone = false;
    MachineStatus MachineWritten;
    DataBlockTable DataBlocks;
    mervane::InterfaceState InterfaceState;
    std::shared_ptr<DataAccess> Varu_ObjDataAccess;
    // Counts resets and terminations. A pass that let waiting messages run can tell from it that
    // one of them ran meanwhile: after a reset it leaves the restart the reset made as it is,
    // after a termination it does no more work, so that nothing is connected or written to the
    // PLC once the control has been terminated.
    unsigned interruptions_ = 0;
    HandlerName timerName_{"Timer_Timer"};
    HandlerName notifyName_{"Varu_ObjDataAccess_Notify"};
};

}  // namespace mervane
