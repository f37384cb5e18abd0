/*
 * Checks how ReportFolder thins out repeated reports, on time points made up by hand, so that no
 * test has to sleep. Reports go in through offer with an explicit time, and what comes back from
 * offer, due or drain is a report with the number of repeats it stands for. Two reports are of one
 * kind when station, number and description all agree; the text may differ and shows which of them
 * came out.
 */
#include <gtest/gtest.h>

#include "log/ReportFolder.h"

namespace mervane {
namespace {

using std::chrono::seconds;
using Clock = ReportFolder<int>::Clock;

// The least a report needs to be folded, and a text to tell reports apart.
struct Record {
    std::optional<std::string> station;
    double number = 0;
    std::string description;
    std::string text;
};

Record report(std::optional<std::string> station, double number, std::string description,
              std::string text = "t") {
    return Record{std::move(station), number, std::move(description), std::move(text)};
}

const Clock::time_point T0{};

TEST(ReportFolderTest, FirstOfAKindGoesOutAtOnceRepeatsAreFoldedUntilTheWindowEnds) {
    ReportFolder<Record> folder{seconds(10)};
    auto out = folder.offer(report("A_Orvi_1", 4, "down", "first"), T0);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].report.text, "first");
    EXPECT_EQ(out[0].repeated, 0);
    EXPECT_TRUE(folder.offer(report("A_Orvi_1", 4, "down", "second"), T0 + seconds(3)).empty());
    EXPECT_TRUE(folder.offer(report("A_Orvi_1", 4, "down", "third"), T0 + seconds(9)).empty());
    EXPECT_TRUE(folder.due(T0 + seconds(9)).empty());
    // The end belongs to the outside: a window opened at T0 still holds its reports at 9 s and
    // gives them up at exactly 10 s.
    out = folder.due(T0 + seconds(10));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].report.text, "third");  // the latest of the held ones
    EXPECT_EQ(out[0].repeated, 2);
    // The window is over: the next one is the first of a new window.
    out = folder.offer(report("A_Orvi_1", 4, "down", "fourth"), T0 + seconds(11));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].repeated, 0);
}

TEST(ReportFolderTest, ReportsOfOtherKindsAreNotFoldedTogether) {
    struct Case {
        const char* name;
        Record other;
    };
    const Case cases[] = {
        {"other station", report("B_Orvi_2", 4, "down")},
        {"no station", report(std::nullopt, 4, "down")},
        {"other number", report("A_Orvi_1", 5, "down")},
        {"other description", report("A_Orvi_1", 4, "gone")},
    };
    for (const Case& c : cases) {
        ReportFolder<Record> folder{seconds(10)};
        folder.offer(report("A_Orvi_1", 4, "down"), T0);
        // One second is well inside the window, so a report wrongly taken for the same kind would
        // be held and the result empty.
        EXPECT_EQ(folder.offer(c.other, T0 + seconds(1)).size(), 1u) << c.name;
    }
}

TEST(ReportFolderTest, AnEndedWindowGoesOutBeforeTheNextReportOfItsKind) {
    ReportFolder<Record> folder{seconds(10)};
    folder.offer(report("A_Orvi_1", 4, "down", "first"), T0);
    folder.offer(report("A_Orvi_1", 4, "down", "held"), T0 + seconds(1));
    // Nobody called due after the window ended at 10 s, so offer itself has to hand out the held
    // report, and before the new one to keep their order.
    const auto out = folder.offer(report("A_Orvi_1", 4, "down", "new"), T0 + seconds(12));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].report.text, "held");
    EXPECT_EQ(out[0].repeated, 1);
    EXPECT_EQ(out[1].report.text, "new");
    EXPECT_EQ(out[1].repeated, 0);
}

TEST(ReportFolderTest, DrainGivesEveryHeldReportAndAWindowWithoutRepeatsGivesNothing) {
    ReportFolder<Record> folder{seconds(10)};
    folder.offer(report("A_Orvi_1", 4, "down"), T0);
    folder.offer(report("A_Orvi_1", 4, "down"), T0 + seconds(1));
    // The only one of its kind: it went out at once, so drain has nothing to give for it.
    folder.offer(report("B_Orvi_2", 4, "down"), T0);
    const auto out = folder.drain();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].report.station, "A_Orvi_1");
    EXPECT_TRUE(folder.due(T0 + seconds(100)).empty());
}

TEST(ReportFolderTest, NextEndIsTheEarliestOpenWindow) {
    ReportFolder<Record> folder{seconds(10)};
    EXPECT_FALSE(folder.nextEnd());
    folder.offer(report("A_Orvi_1", 4, "down"), T0 + seconds(2));
    folder.offer(report("B_Orvi_2", 4, "down"), T0);
    // B was offered second but its window opened first: it ends at 10 s, that of A at 12 s.
    EXPECT_EQ(folder.nextEnd(), T0 + seconds(10));
    folder.due(T0 + seconds(10));
    EXPECT_EQ(folder.nextEnd(), T0 + seconds(12));
}

}  // namespace
}  // namespace mervane
