#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "fibers/Timers.h"

namespace mervane::fibers {
namespace {

using namespace std::chrono_literals;

// Deadlines of three kinds arrive interleaved, as a scheduler's do: two that each come in
// order (requests a fraction of a second ahead, passes a second ahead) and one shuffled; a third
// of the parks end early. The earliest waiting deadline is the one reported, nothing is due
// before it, and the timers come out in the order of their deadlines, every one of them once.
TEST(Timers, ComeOutInTheOrderOfTheirDeadlinesWhicheverWayTheyCameIn) {
    const Deadline start = std::chrono::steady_clock::now();
    Timers timers;
    std::vector<std::shared_ptr<FiberState>> fibers;
    constexpr int PerKind = 300;
    const auto add = [&](Deadline at) {
        auto fiber = std::make_shared<FiberState>();
        fiber->parked = true;
        fiber->ticket = 1;
        timers.add(fiber, 1, at);
        fibers.push_back(fiber);
    };
    for (int index = 0; index < PerKind; ++index) {
        add(start + 300ms + index * 1ms);
        add(start + 1s + index * 2ms);
        add(start + 100ms + ((index * 37) % PerKind) * 3ms);
    }
    EXPECT_EQ(timers.size(), fibers.size());
    for (std::size_t index = 0; index < fibers.size(); ++index) {
        if (index % 4 == 1) {
            fibers[index]->parked = false;
        }
    }
    ASSERT_TRUE(timers.earliest());
    const Deadline earliest = *timers.earliest();
    EXPECT_FALSE(timers.takeDue(earliest - 1ms));

    std::vector<Deadline> taken;
    std::size_t waitingTaken = 0;
    while (const auto timer = timers.takeDue(start + 10s)) {
        taken.push_back(timer->at);
        if (timer->waits()) {
            ++waitingTaken;
            timer->fiber->parked = false;
        }
    }
    EXPECT_TRUE(std::is_sorted(taken.begin(), taken.end()));
    EXPECT_EQ(taken.front(), earliest);
    EXPECT_EQ(waitingTaken, fibers.size() - fibers.size() / 4);
    EXPECT_EQ(timers.size(), 0U);
    EXPECT_FALSE(timers.earliest());
}

}  // namespace
}  // namespace mervane::fibers
