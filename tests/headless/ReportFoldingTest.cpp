#include <gtest/gtest.h>

#include <sstream>

#include "headless/ReportFolding.h"
#include "log/ErrorReport.h"

namespace mervane::headless {
namespace {

using std::chrono::seconds;
using Clock = ReportFolder::Clock;

ErrorRecord report(std::optional<std::string> station, double number, std::string description,
                   std::string text = "t") {
    ErrorRecord record;
    record.station = std::move(station);
    record.number = number;
    record.description = std::move(description);
    record.text = std::move(text);
    return record;
}

const Clock::time_point T0{};

TEST(ReportFolderTest, FirstOfAKindGoesOutAtOnceRepeatsAreFoldedUntilTheWindowEnds) {
    ReportFolder folder;
    auto out = folder.offer(report("A_Orvi_1", 4, "down", "first"), T0);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].text, "first");
    EXPECT_EQ(out[0].repeated, 0);
    EXPECT_TRUE(folder.offer(report("A_Orvi_1", 4, "down", "second"), T0 + seconds(3)).empty());
    EXPECT_TRUE(folder.offer(report("A_Orvi_1", 4, "down", "third"), T0 + seconds(9)).empty());
    EXPECT_TRUE(folder.due(T0 + seconds(9)).empty());
    out = folder.due(T0 + seconds(10));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].text, "third");  // the latest of the held ones
    EXPECT_EQ(out[0].repeated, 2);
    // The window is over: the next one is the first of a new window.
    out = folder.offer(report("A_Orvi_1", 4, "down", "fourth"), T0 + seconds(11));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].repeated, 0);
}

TEST(ReportFolderTest, ReportsOfOtherKindsAreNotFoldedTogether) {
    struct Case {
        const char* name;
        ErrorRecord other;
    };
    const Case cases[] = {
        {"other station", report("B_Orvi_2", 4, "down")},
        {"no station", report(std::nullopt, 4, "down")},
        {"other number", report("A_Orvi_1", 5, "down")},
        {"other description", report("A_Orvi_1", 4, "gone")},
    };
    for (const Case& c : cases) {
        ReportFolder folder;
        folder.offer(report("A_Orvi_1", 4, "down"), T0);
        EXPECT_EQ(folder.offer(c.other, T0 + seconds(1)).size(), 1u) << c.name;
    }
}

TEST(ReportFolderTest, AnEndedWindowGoesOutBeforeTheNextReportOfItsKind) {
    ReportFolder folder;
    folder.offer(report("A_Orvi_1", 4, "down", "first"), T0);
    folder.offer(report("A_Orvi_1", 4, "down", "held"), T0 + seconds(1));
    const auto out = folder.offer(report("A_Orvi_1", 4, "down", "new"), T0 + seconds(12));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].text, "held");
    EXPECT_EQ(out[0].repeated, 1);
    EXPECT_EQ(out[1].text, "new");
    EXPECT_EQ(out[1].repeated, 0);
}

TEST(ReportFolderTest, DrainGivesEveryHeldReportAndAWindowWithoutRepeatsGivesNothing) {
    ReportFolder folder;
    folder.offer(report("A_Orvi_1", 4, "down"), T0);
    folder.offer(report("A_Orvi_1", 4, "down"), T0 + seconds(1));
    folder.offer(report("B_Orvi_2", 4, "down"), T0);
    const auto out = folder.drain();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].station, "A_Orvi_1");
    EXPECT_TRUE(folder.due(T0 + seconds(100)).empty());
}

TEST(ReportLineTest, OneLineWithStationNumberSourceDescriptionTextAndTheFoldedCount) {
    ErrorRecord record = report("A_Orvi_1", 4, "line\none", "###U:x###Orvi.Timer_Timer");
    record.source = "SimPlc";
    std::string line = reportLine(record);
    EXPECT_EQ(line.find('\n'), std::string::npos);
    EXPECT_NE(line.find(" A_Orvi_1 error 4 (SimPlc) line one ###U:x###Orvi.Timer_Timer"),
              std::string::npos)
        << line;
    record.repeated = 3;
    record.station.reset();
    line = reportLine(record);
    EXPECT_NE(line.find(" - error 4 "), std::string::npos) << line;
    EXPECT_NE(line.find("(3 more in 10 s)"), std::string::npos) << line;
}

TEST(ReportLineTest, ProcedureIsTheEndOfTheReportText) {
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
    reports.flushAll();
    ASSERT_EQ(passed.size(), 2u);
    EXPECT_EQ(passed[1].repeated, 2);
}

}  // namespace
}  // namespace mervane::headless
