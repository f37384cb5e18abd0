#include "log/ErrorReport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "RecordingErrorComponent.h"

namespace mervane {
namespace {

using Lines = std::vector<std::string>;

// Every report reaches a recording component whose trace shows the five arguments; the fixture
// starts each test from a fresh process state.
class ErrorReportTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ErrorReporting::process().install(script::recordingComponentFactory(trace, faults));
    }
    void TearDown() override { ErrorReporting::process().install(nullptr); }

    static void fail(Trap& trap) {
        trap([] { throw Failure::typeMismatch(); });
    }

    script::Trace trace;
    sim::FaultPlan faults;
};

TEST_F(ErrorReportTest, ReportTextTagsTheControlAndNamesTheProcedure) {
    EXPECT_EQ(reportText({"Data Interface - Orvi 2", true, 33023}, "Orvi.Timer_Timer"),
              "###U:Data Interface - Orvi 2### ###B:true### ###F:33023###Orvi.Timer_Timer");
    EXPECT_EQ(reportText({"", false, -5}, "Orvi.InitLet"),
              "###U:### ###B:false### ###F:-5###Orvi.InitLet");
}

TEST_F(ErrorReportTest, OnlyTheFirstDeliveredReportIsFirst) {
    const ReportOrigin origin{"Data Interface - Orvi 2", true, 33023};
    ErrMessage(13, "Type mismatch", "Mervane", "Orvi.Timer_Timer", origin);
    ErrMessage(6, "Overflow", "VaruServer", "Orvi.CommandLevel_Click", origin);
    EXPECT_EQ(trace.lines(),
              (Lines{"report true 13 Mervane \"Type mismatch\" \"###U:Data Interface - Orvi 2### "
                     "###B:true### ###F:33023###Orvi.Timer_Timer\"",
                     "report false 6 VaruServer \"Overflow\" \"###U:Data Interface - Orvi 2### "
                     "###B:true### ###F:33023###Orvi.CommandLevel_Click\""}));
}

TEST_F(ErrorReportTest, ReportsFromSeveralThreadsAreEachDeliveredAndOneIsFirst) {
    constexpr int Threads = 4;
    constexpr int ReportsEach = 50;
    std::vector<std::thread> controls;
    for (int t = 0; t < Threads; ++t) {
        controls.emplace_back([] {
            for (int i = 0; i < ReportsEach; ++i) {
                ErrMessage(13, "Type mismatch", "Mervane", "Orvi.Timer_Timer", {});
            }
        });
    }
    for (std::thread& control : controls) {
        control.join();
    }
    const Lines& lines = trace.lines();
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(Threads * ReportsEach));
    EXPECT_EQ(
        std::count_if(lines.begin(), lines.end(),
                      [](const std::string& line) { return line.starts_with("report true "); }),
        1);
}

TEST_F(ErrorReportTest, AFailedFirstAttemptLeavesTheNextOneFirst) {
    for (const char* fault : {"component.create", "component.call"}) {
        ErrorReporting::process().install(script::recordingComponentFactory(trace, faults));
        faults.arm(fault, 1);
        ErrMessage(13, "Type mismatch", "Mervane", "Lost", {});
        ErrMessage(13, "Type mismatch", "Mervane", "Delivered", {});
        ErrMessage(13, "Type mismatch", "Mervane", "Later", {});
        ASSERT_GE(trace.lines().size(), 2u) << fault;
        const auto lines = Lines(trace.lines().end() - 2, trace.lines().end());
        EXPECT_EQ(lines[0].substr(0, 12), "report true ") << fault;
        EXPECT_NE(lines[0].find("Delivered"), std::string::npos) << fault;
        EXPECT_EQ(lines[1].substr(0, 13), "report false ") << fault;
    }
}

TEST_F(ErrorReportTest, AReportBeforeAnyInitCarriesTheInitialValues) {
    const ReportOrigin notInitialised;
    ReportingTrap trap("LoadIniInteger", notInitialised);
    fail(trap);
    ASSERT_EQ(trace.lines().size(), 1u);
    EXPECT_NE(trace.lines()[0].find("\"###U:### ###B:false### ###F:0###LoadIniInteger\""),
              std::string::npos);
}

// A trap given its caller's name puts the procedure's name together from it only when it
// reports, from the caller's name as it stands then; "" reports under the caller's name itself.
TEST_F(ErrorReportTest, ATrapPutsItsProcedureNameTogetherFromItsCaller) {
    const ReportOrigin origin{"Data Interface - Orvi 1", true, 33023};
    std::string caller = "Orvi1.Timer_Timer";
    ReportingTrap named(caller, "Anzeigen", origin);
    ReportingTrap same(caller, "", origin);
    caller = "Orvi2.Timer_Timer";
    fail(named);
    fail(same);
    fail(named);
    ASSERT_EQ(trace.lines().size(), 3u);
    EXPECT_NE(trace.lines()[0].find("###Orvi2.Timer_Timer.Anzeigen\""), std::string::npos)
        << trace.lines()[0];
    EXPECT_NE(trace.lines()[1].find("###Orvi2.Timer_Timer\""), std::string::npos)
        << trace.lines()[1];
    EXPECT_EQ(named.procedureName(), "Orvi2.Timer_Timer.Anzeigen");
}

// The name a pass's handler hands on is kept from one pass to the next and follows the
// control's name, back to an earlier one too.
TEST(HandlerNameTest, FollowsTheControlsName) {
    HandlerName timer("Timer_Timer");
    const std::string& kept = timer.of("");
    EXPECT_EQ(kept, ".Timer_Timer");
    for (const char* control : {"Orvi1", "Orvi1", "Orvi2", "Orvi1", ""}) {
        const std::string& name = timer.of(control);
        EXPECT_EQ(name, std::string(control) + ".Timer_Timer");
        EXPECT_EQ(&name, &kept);
    }
}

TEST_F(ErrorReportTest, EachControlReportsWithItsOwnValues) {
    ReportOrigin first{"Data Interface - Orvi 1", true, 33023};
    const ReportOrigin second{"Data Interface - Orvi 2", true, 33023};
    ReportingTrap firstTrap("Orvi.Timer_Timer", first);
    ReportingTrap secondTrap("Orvi.Timer_Timer", second);
    fail(firstTrap);
    fail(secondTrap);
    first.U = "Data Interface - Orvi 7";  // a new Init of the first control
    fail(firstTrap);
    ASSERT_EQ(trace.lines().size(), 3u);
    EXPECT_NE(trace.lines()[0].find("Orvi 1###"), std::string::npos);
    EXPECT_NE(trace.lines()[1].find("Orvi 2###"), std::string::npos);
    EXPECT_NE(trace.lines()[2].find("Orvi 7###"), std::string::npos);
}

}  // namespace
}  // namespace mervane
