#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "headless/EventLoop.h"

namespace mervane::headless {
namespace {

using std::chrono::milliseconds;

// A clock that stands still until a test or a tick moves it.
class MovedClock final : public LoopClock {
  public:
    time_point now() const override { return now_; }
    void advance(milliseconds step) { now_ += step; }
    milliseconds sinceStart() const {
        return std::chrono::duration_cast<milliseconds>(now_ - time_point{});
    }

  private:
    time_point now_{};
};

class EventLoopTest : public ::testing::Test {
  protected:
    // Moves the clock in steps of `step` up to `until`, running what is due at each step.
    void runUntil(milliseconds until, milliseconds step = milliseconds(1)) {
        while (clock.sinceStart() < until) {
            clock.advance(step);
            loop.runDue();
        }
    }

    MovedClock clock;
    EventLoop loop{clock};
    std::vector<std::string> events;
};

TEST_F(EventLoopTest, TickersWithOffsetsSpreadAcrossThePeriod) {
    for (int i = 0; i < 4; ++i) {
        loop.addTicker(milliseconds(1000), milliseconds(250 * i), [this, i] {
            events.push_back(std::to_string(i) + "@" + std::to_string(clock.sinceStart().count()));
        });
    }
    runUntil(milliseconds(2100));
    EXPECT_EQ(events, (std::vector<std::string>{"0@1", "1@250", "2@500", "3@750", "0@1000",
                                                "1@1250", "2@1500", "3@1750", "0@2000"}));
    EXPECT_EQ(loop.ticksSkipped(), 0u);
}

TEST_F(EventLoopTest, NextDueIsTheEarliestTicker) {
    loop.addTicker(milliseconds(1000), milliseconds(600), [] {});
    loop.addTicker(milliseconds(1000), milliseconds(300), [] {});
    EXPECT_EQ(loop.runDue() - LoopClock::time_point{}, milliseconds(300));
}

TEST_F(EventLoopTest, AnOverrunSkipsTheMissedTicksInsteadOfQueueingThem) {
    int ticks = 0;
    loop.addTicker(milliseconds(1000), milliseconds(0), [&] {
        if (++ticks == 2) {
            clock.advance(milliseconds(2500));  // the second pass takes two and a half periods
        }
        events.push_back(std::to_string(clock.sinceStart().count()));
    });
    loop.runDue();
    runUntil(milliseconds(5500), milliseconds(10));
    // Passes at 0 and 1000 (ending at 3500); 2000 and 3000 are skipped, the next is at 4000.
    EXPECT_EQ(events, (std::vector<std::string>{"0", "3500", "4000", "5000"}));
    EXPECT_EQ(loop.ticksSkipped(), 2u);
}

TEST_F(EventLoopTest, AHeldUpTickerRunsLateOnceAndKeepsItsSlot) {
    loop.addTicker(milliseconds(1000), milliseconds(0), [&] {
        clock.advance(milliseconds(400));
        events.push_back("slow@" + std::to_string(clock.sinceStart().count()));
    });
    loop.addTicker(milliseconds(1000), milliseconds(100), [&] {
        events.push_back("other@" + std::to_string(clock.sinceStart().count()));
    });
    loop.runDue();
    runUntil(milliseconds(1500));
    // The other ticker's slot at 100 was taken by the slow pass: it runs at 400, then at 1400
    // again after the slow pass at 1000 (ending at 1400).
    EXPECT_EQ(events,
              (std::vector<std::string>{"slow@400", "other@400", "slow@1400", "other@1400"}));
}

TEST_F(EventLoopTest, PostedTasksRunBetweenTheTicksOfOnePass) {
    loop.addTicker(milliseconds(1000), milliseconds(0), [&] {
        events.push_back("first");
        loop.executor().post([&] { events.push_back("task"); });
    });
    loop.addTicker(milliseconds(1000), milliseconds(0), [&] { events.push_back("second"); });
    loop.runDue();
    EXPECT_EQ(events, (std::vector<std::string>{"first", "task", "second"}));
}

TEST_F(EventLoopTest, TasksPostedFromAnotherThreadRunWithoutATicker) {
    std::thread poster([&] { loop.executor().post([&] { events.push_back("posted"); }); });
    poster.join();
    loop.runDue();
    EXPECT_EQ(events, std::vector<std::string>{"posted"});
}

TEST_F(EventLoopTest, StopEndsRunAfterTheRunningTick) {
    SteadyLoopClock steady;
    EventLoop running(steady);
    int ticks = 0;
    running.addTicker(milliseconds(1000), milliseconds(0), [&] {
        ++ticks;
        running.stop();
    });
    running.addTicker(milliseconds(1000), milliseconds(0), [&] { ++ticks; });
    running.run();
    EXPECT_EQ(ticks, 1);
    EXPECT_TRUE(running.stopping());
}

}  // namespace
}  // namespace mervane::headless
