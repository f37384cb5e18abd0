#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/Clock.h"
#include "base/DateTime.h"
#include "base/Failure.h"
#include "base/Int16.h"
#include "base/Variant.h"
#include "ports/ServerPorts.h"
#include "ports/SitePorts.h"
#include "state/IndexedTable.h"
#include "state/ReportOrigin.h"

namespace mervane {

// The arguments of `Init` and the state code computed for the PLC.
struct MachineStatus {
    Int16 Nummer;
    Int16 AktuelleMaschine;
    std::string MaschinenBezeichnung;
    Int16 StatusCode;
};

// One data block exchanged with the PLC: its server variables, PLC variable names, least upper
// bound and the arrays last read.
struct DataBlock {
    std::string BlockName;
    std::string NameDatavsauf;
    std::string NameDatazsauf;
    std::string NameDatavs;
    std::string NameDatazs;
    std::string PathFromPlc;
    std::string PathToPlc;
    Int16 ValueCount;
    Variant DataFromPlc;
    Variant DataToPlc;
    Variant ValueDatavs;
    Variant ValueDatazs;
    // The block's last transfer to the PLC could not read the PLC's order counter or write the
    // block: every data step tries it again until the PLC holds it.
    bool TransferPending = false;
};

inline constexpr std::size_t MaxDataBlocks = 5;
using DataBlockTable = IndexedTable<DataBlock, MaxDataBlocks>;

// The control's working record, handed by reference to every shared procedure.
struct InterfaceState {
    Int16 EntryCount;
    std::shared_ptr<mervane::ServerObject> ServerObject;
    std::shared_ptr<ServerConnection> CommObject;
    bool Connected = false;
    Int16 ErrorStatusValue;
    Int16 State;
    std::string ObjectName;
    bool Terminating = false;
    std::string ErrorLineText;
    std::string ErrorLineTranslated;
    std::string ErrorLineShown;
    std::string ErrorLineKey;
    std::string ErrorLineLastKey;
    DateTime ErrorLineTime;
    Int16 ErrorNumber;
    std::string CommLineText;
    std::string CommLineTranslated;
    std::string CommLineShown;
    std::string CommLineKey;
    std::string CommLineLastKey;
    DateTime CommLineTime;
    std::string StationId;
    Shape* CommLamp = nullptr;
    TextDisplay* CommTextDisplay = nullptr;
    TextDisplay* ErrorTextDisplay = nullptr;
    Button* LogButton = nullptr;
    std::string LogfilePath;
    std::string LogFileName;
    // A line could not be written and none has been since: the failure has been reported.
    bool LogWriteFailing = false;
    std::int32_t LogfileSize = 0;
    Int16 LogfileLevel;
    std::int32_t ControlHeight = 0;
    Int16 TimerNewConnection;
    Int16 TimerTestConnection;
    Int16 TimerTimeOut;
    IndexedTable<double, MaxDataBlocks> LastOrderCounter;
    Int16 Step;
    Int16 StepTicks;
    bool SendAllPending = false;
    std::string StateVariableName;

    // What the shared procedures reach outside the record: the clock for time stamps, the PLC
    // variables, the control's surface (for its message handling), and the values that
    // identify this control in its error reports. Set when the control is created.
    const Clock* TimeSource = nullptr;
    PlcVariableAccess* Plc = nullptr;
    ControlSite* Site = nullptr;
    ReportOrigin Report;
};

// The object behind a reference, or a failure "object not set" when the reference is empty.
template <class Object>
Object& objectOf(Object* reference) {
    if (reference == nullptr) {
        throw Failure::objectNotSet();
    }
    return *reference;
}
template <class Object>
Object& objectOf(const std::shared_ptr<Object>& reference) {
    if (!reference) {
        throw Failure::objectNotSet();
    }
    return *reference;
}

}  // namespace mervane
