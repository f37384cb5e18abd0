#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <queue>
#include <vector>

#include "base/TaskQueue.h"
#include "fibers/ConditionVariable.h"

namespace mervane::headless {

// Where an event loop takes its time from: the steady clock, or a clock a test moves.
class LoopClock {
  public:
    using time_point = std::chrono::steady_clock::time_point;
    virtual ~LoopClock() = default;
    virtual time_point now() const = 0;
    // The steady clock's time when this clock shows `at`: what a wait for `at` waits until.
    virtual std::chrono::steady_clock::time_point steadyAt(time_point at) const {
        return std::chrono::steady_clock::now() + (at - now());
    }
};

class SteadyLoopClock final : public LoopClock {
  public:
    time_point now() const override { return std::chrono::steady_clock::now(); }
    std::chrono::steady_clock::time_point steadyAt(time_point at) const override { return at; }
};

// The event loop of one thread: the queue of tasks posted to the thread (the executor of its
// controls) and repeating tickers. A ticker runs at its offset after the loop's start and then
// every period, so that tickers given different offsets spread their work across the period.
// A tick that finds its next slot already passed when it ends (an overrun, or a loop held up
// by another ticker) skips the slots it missed instead of running them in a burst. The waiting
// tasks run before every tick, so that a change notification never waits behind all the
// passes of the thread. The loop may run on a fiber: its waits then park the fiber.
class EventLoop {
  public:
    using Duration = std::chrono::steady_clock::duration;
    using time_point = LoopClock::time_point;

    explicit EventLoop(const LoopClock& clock);

    Executor& executor() { return poster_; }
    // Runs the tasks waiting now; the control's "let waiting messages run".
    void runPendingTasks() { tasks_.runPending(); }

    // Adds a ticker; the first tick is due at the loop's start plus `offset`.
    void addTicker(Duration period, Duration offset, std::function<void()> tick);

    // Runs the waiting tasks and every tick due by now; returns when the next tick is due.
    time_point runDue();
    // Runs ticks and tasks as they come due, waiting in between, until `stop` is asked.
    void run();
    // Ends `run` after the tick or task that runs now; callable from any thread.
    void stop();
    bool stopping() const { return stopping_.load(); }

    std::uint64_t ticksRun() const { return ticksRun_; }
    std::uint64_t ticksSkipped() const { return ticksSkipped_; }

  private:
    // Posts to the loop's queue and wakes the loop.
    class Poster final : public Executor {
      public:
        explicit Poster(EventLoop& loop) : loop_(loop) {}
        void post(std::function<void()> task) override;

      private:
        EventLoop& loop_;
    };
    struct Ticker {
        Duration period;
        std::function<void()> tick;
    };
    struct Due {
        time_point at;
        std::size_t ticker;
        friend bool operator>(const Due& a, const Due& b) { return a.at > b.at; }
    };

    const LoopClock& clock_;
    time_point start_;
    TaskQueue tasks_;
    Poster poster_{*this};
    std::mutex wakeMutex_;
    fibers::ConditionVariable posted_;
    std::vector<Ticker> tickers_;
    std::priority_queue<Due, std::vector<Due>, std::greater<>> due_;
    std::atomic<bool> stopping_{false};
    std::uint64_t ticksRun_ = 0;
    std::uint64_t ticksSkipped_ = 0;
};

}  // namespace mervane::headless
