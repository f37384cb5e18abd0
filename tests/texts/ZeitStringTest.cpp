/*
 * Checks how ZeitString turns seconds into minutes and seconds, both as returned text and as error
 * reports in the fixture's trace. Values whose minutes fit 16 signed bits must give text and no
 * report; others must give an empty text and one overflow report.
 */
#include "texts/Texts.h"

#include <gmock/gmock.h>

#include <limits>

#include "TextsFixture.h"

namespace mervane::texts_test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

using ZeitStringTest = TextsTest;

TEST_F(ZeitStringTest, MinutesAndSecondsHaveAtLeastTwoDigitsEach) {
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {0, "00:00"},
        {1, "00:01"},
        {59, "00:59"},
        {59.9, "00:59"},
        {60, "01:00"},
        {61.5, "01:01"},
        {300, "05:00"},
        {3599, "59:59"},
        {6000, "100:00"},
        {1966079, "32767:59"},
        // Rounded down, not towards zero: one second before zero is minute -1 and 59 seconds.
        {-1, "-01:59"},
        // A fraction below a whole minute keeps its seconds below 60.
        {-1e-20, "-01:59"},
        {119.99999999999999, "01:59"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ZeitString(c.seconds, Caller, state.Report), c.text) << c.seconds;
    }
    EXPECT_THAT(reports(), IsEmpty());
}

// The upper limit is 32767 * 60 + 59 = 1966079, so 1966080 is the first whole second beyond it.
// -1966141 / 60 is about -32769.02, below -32768 whether rounded down or towards zero.
TEST_F(ZeitStringTest, MinutesBeyondSixteenBitsAreReportedOnceAndGiveAnEmptyText) {
    for (const double seconds :
         {1966080.0, 3e6, -1966141.0, 1e300, std::numeric_limits<double>::quiet_NaN()}) {
        // Reports would otherwise pile up across the values, and ElementsAre accepts exactly one.
        restartTrace();
        EXPECT_EQ(ZeitString(seconds, Caller, state.Report), "") << seconds;
        const Failure overflow = Failure::overflow();
        EXPECT_THAT(reports(),
                    ElementsAre(firstReport(overflow.number(), overflow.source(),
                                            overflow.description(), "Orvi.Test.ZeitString")))
            << seconds;
    }
}

}  // namespace
}  // namespace mervane::texts_test
