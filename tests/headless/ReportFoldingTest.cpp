/*
 * Checks how an error record becomes a single log line, how the procedure is cut out of a report
 * text, and how repeats are folded. The formatting tests work on records built by a local helper.
 * The last test goes through the process-wide reporting instead, so it has to replace its sink
 * before its locals die.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "headless/ReportFolding.h"
#include "log/ErrorReport.h"

namespace mervane::headless {
namespace {

using std::chrono::seconds;

// Leaves `source`, `procedure` and `repeated` alone; a test that needs them sets them on the
// result.
ErrorRecord report(std::optional<std::string> station, double number, std::string description,
                   std::string text = "t") {
    ErrorRecord record;
    record.station = std::move(station);
    record.number = number;
    record.description = std::move(description);
    record.text = std::move(text);
    return record;
}

TEST(ReportLineTest, OneLineWithStationNumberSourceDescriptionTextAndTheFoldedCount) {
    ErrorRecord record = report("A_Orvi_1", 4, "line\none", "###U:x###Orvi.Timer_Timer");
    record.source = "SimPlc";
    std::string line = reportLine(record);
    // The newline inside the description has to come out as a space, or one report would take two
    // lines.
    EXPECT_EQ(line.find('\n'), std::string::npos);
    EXPECT_NE(line.find(" A_Orvi_1 error 4 (SimPlc) line one ###U:x###Orvi.Timer_Timer"),
              std::string::npos)
        << line;
    record.repeated = 3;
    record.station.reset();
    line = reportLine(record);
    // With no station, "-" keeps the place in front of "error".
    EXPECT_NE(line.find(" - error 4 "), std::string::npos) << line;
    EXPECT_NE(line.find("(3 more in 10 s)"), std::string::npos) << line;
}

TEST(ReportLineTest, ProcedureIsTheEndOfTheReportText) {
    // Expected is what follows the last "###"; a text without that marker comes back whole.
    EXPECT_EQ(procedureOf("###U:a### ###B:true### ###F:1###Orvi.Init"), "Orvi.Init");
    EXPECT_EQ(procedureOf("plain"), "plain");
}

TEST(HeadlessErrorComponentTest, ReportsOfTheProcessReachTheSinksFolded) {
    std::vector<ErrorRecord> passed;
    FoldedReports reports({[&](const ErrorRecord& record) { passed.push_back(record); }});
    installHeadlessErrorComponent(reports);
    ReportOrigin origin{"Data Interface - Orvi 1", true, 33023};
    for (int i = 0; i < 3; ++i) {
        ErrMessage(5, "failed", "SimPlc", "Orvi.Timer_Timer", origin);
    }
    ErrorReporting::process().install({});
    ASSERT_EQ(passed.size(), 1u);
    EXPECT_EQ(passed[0].procedure, "Orvi.Timer_Timer");
    EXPECT_EQ(passed[0].text, reportText(origin, "Orvi.Timer_Timer"));
    EXPECT_FALSE(passed[0].station);  // made outside any control's call
    // The second and third report are held back until this flush, hence `repeated` is 2, not 3.
    reports.flushAll();
    ASSERT_EQ(passed.size(), 2u);
    EXPECT_EQ(passed[1].repeated, 2);
}

}  // namespace
}  // namespace mervane::headless
