/*
 * Sends the same error three times through the process-wide reporting and checks that the sink
 * passes one record on at once and a second, counting the two repeats, when flushed.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "headless/HeadlessErrorComponent.h"
#include "log/ErrorReport.h"

namespace mervane::headless {
namespace {

TEST(HeadlessErrorComponentTest, ReportsOfTheProcessReachTheSinksFolded) {
    std::vector<hosting::ErrorRecord> passed;
    hosting::FoldingSink reports(
        [&](const hosting::ErrorRecord& record) { passed.push_back(record); });
    installHeadlessErrorComponent(reports);
    ReportOrigin origin{"Data Interface - Orvi 1", true, 33023};
    for (int i = 0; i < 3; ++i) {
        ErrMessage(5, "failed", "SimPlc", "Orvi.Timer_Timer", origin);
    }
    // `reports` and `passed` are locals, so the sink is replaced before any ASSERT can leave the
    // test early.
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
