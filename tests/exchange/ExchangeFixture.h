#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ScriptedHost.h"
#include "ports/ServerPorts.h"
#include "state/ControlData.h"

namespace mervane::exchange_test {

// The variables of the one data block of machine 2, Alpha.
inline const std::string ToPlc = "Alpha_Orvi_2\\Data_ToPlc";
inline const std::string FromPlc = "Alpha_Orvi_2\\Data_FromPlc";
inline const std::string Datazs = "Ch1.Alpha_T_orvi<.mAlpha_orvi_datazs2>";
inline const std::string Datazsauf = "Ch1.Alpha_T_orvi<.mAlpha_orvi_datazsauf2>";
inline const std::string Datavs = "Ch1.Alpha_T_orvi<.mAlpha_orvi_datavs2>";
inline const std::string Datavsauf = "Ch1.Alpha_T_orvi<.mAlpha_orvi_datavsauf2>";

inline const std::string ErrorKey = "@DataInterFace.Status.5";
inline const std::string ErrorText = "Übertragungsfehler";

// A control's working record and data block as the initialisation leaves them for machine 2,
// exchanging with the simulated server and PLC of a scripted host, whose trace records every
// outside effect (server, PLC, text lookups and error reports). The clock stands at 06:00:00.
class ExchangeTest : public ::testing::Test {
  protected:
    ExchangeTest();

    // Sets a server or PLC variable from its notation, as a scenario line does.
    void server(const std::string& name, const std::string& value);
    void plc(const std::string& name, const std::string& value);
    Variant plcValue(const std::string& name) const;

    void toPlc(const std::string& name);
    void fromPlc();

    // The trace since the fixture was set up, or since the last `restartTrace`.
    std::vector<std::string> traced() const;
    void restartTrace() { traceStart_ = world.trace.lines().size(); }
    // The texts of the trace lines ("T") of the log, of the fixture's record or of `file`.
    std::vector<std::string> logTraceTexts() const { return logTraceTexts(state.LogFileName); }
    static std::vector<std::string> logTraceTexts(const std::string& file);

    // The report line of a failure under `procedureName`.
    static std::string report(bool first, int number, const std::string& source,
                              const std::string& description, const std::string& procedureName);

    static constexpr const char* Caller = "Orvi.Timer_Timer";

    script::ScriptedHost world;
    InterfaceState state;
    DataBlockTable blocks;
    std::shared_ptr<DataAccess> dataAccess;

  private:
    std::size_t traceStart_ = 0;
};

}  // namespace mervane::exchange_test
