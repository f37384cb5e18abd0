/*
 * Runs statements and conditions through a Trap and checks that whatever they throw reaches the
 * trap's handler while the caller carries on with the next one. The boolean result tells whether a
 * statement ran to its end or, for a condition, whether its branch is taken.
 */
#include "base/Trap.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace mervane {
namespace {

// A trap that records the number of every failure handed to it.
struct Recorder {
    std::vector<int> numbers;
    // The handler holds this, so a Recorder must stay at its address while its trap is in use.
    Trap trap{[this](const Failure& failure) { numbers.push_back(failure.number()); }};
};

TEST(Trap, AFailingStatementIsHandledAndTheNextRuns) {
    Recorder recorder;
    std::vector<int> ran;
    EXPECT_TRUE(recorder.trap([&] { ran.push_back(1); }));
    EXPECT_FALSE(recorder.trap([&] {
        ran.push_back(2);
        throw Failure::overflow();
    }));
    // An exception that is no Failure is handled too and arrives as InternalError.
    EXPECT_FALSE(recorder.trap([] { throw std::out_of_range("vector"); }));
    EXPECT_TRUE(recorder.trap([&] { ran.push_back(3); }));
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(recorder.numbers, (std::vector<int>{error::Overflow, error::InternalError}));
}

TEST(Trap, AFailingConditionRunsTheBranch) {
    Recorder recorder;
    EXPECT_TRUE(recorder.trap.when([] { return true; }));
    EXPECT_FALSE(recorder.trap.when([] { return false; }));
    // The condition gives no value, yet its branch is taken: a failure counts as true here and is
    // still recorded.
    EXPECT_TRUE(recorder.trap.when([]() -> bool { throw Failure::typeMismatch(); }));
    EXPECT_EQ(recorder.numbers, (std::vector<int>{error::TypeMismatch}));
}

TEST(Trap, TheSilentTrapDropsFailures) {
    Trap silent = Trap::silent();
    bool next = false;
    EXPECT_FALSE(silent([] { throw Failure::objectNotSet(); }));
    silent([&] { next = true; });
    EXPECT_TRUE(next);
}

TEST(Trap, SwitchingTheHandlerChangesWhatFollowingFailuresLeadTo) {
    Recorder recorder;
    int local = 0;
    recorder.trap([] { throw Failure::overflow(); });
    recorder.trap.setHandler([&](const Failure&) { ++local; });
    recorder.trap([] { throw Failure::overflow(); });
    recorder.trap([] { throw Failure::overflow(); });
    // Only the first overflow was recorded; the two after the switch raised local instead.
    EXPECT_EQ(recorder.numbers, (std::vector<int>{error::Overflow}));
    EXPECT_EQ(local, 2);
}

}  // namespace
}  // namespace mervane
