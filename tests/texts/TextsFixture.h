#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "RecordingErrorComponent.h"
#include "ScriptedLanguage.h"
#include "SiteElements.h"
#include "TemporaryFolder.h"
#include "Trace.h"
#include "backends/sim/FaultPlan.h"
#include "base/Clock.h"
#include "state/ControlData.h"

namespace mervane::texts_test {

// A working record with a log file in a fresh folder, a fixed clock and a log button, the
// scripted language with a small text database, and the recording error component installed
// for the process; lookups and reports go to one trace.
class TextsTest : public ::testing::Test {
  protected:
    static constexpr const char* Caller = "Orvi.Test";
    static constexpr std::int32_t German = script::ScriptedLanguage::StartLanguage;
    static constexpr std::int32_t English = 1033;

    TextsTest();
    ~TextsTest() override;

    // The trace lines of the language ("lookup KEY", "lookup KEY FAILS") and of the error
    // component ("report ...").
    std::vector<std::string> lookups() const { return traced("lookup "); }
    std::vector<std::string> reports() const { return traced("report "); }
    // The trace line of the first report of the process.
    std::string firstReport(int number, const std::string& source, const std::string& description,
                            const std::string& procedureName) const;
    // Forgets the trace so far; the next report is the first of the process again.
    void restartTrace();
    // The lines of the log file, without their line ends.
    std::vector<std::string> logLines() const;
    // The log line the writer makes of `kind` and `text` at the fixed clock's time.
    static std::string logLine(const std::string& kind, const std::string& text);

    static DateTime lineTime();

    script::Trace trace;
    sim::FaultPlan faults;
    script::ScriptedLanguage language{trace, faults};
    script::ScriptedButton logButton{trace, "CommandLogFile", "Log", true};
    script::TemporaryFolder folder;
    FixedClock clock{DateTime::fromCalendar({2024, 12, 18, 6, 0, 0})};
    InterfaceState state;

  private:
    std::vector<std::string> traced(const std::string& prefix) const;
};

}  // namespace mervane::texts_test
