#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "fibers/FiberState.h"

namespace mervane::fibers {

// A condition variable that fibers and threads can wait on together: a waiting fiber parks and
// lets its thread run the other fibers; a waiting thread blocks. Notified from any thread, with
// or without the waiters' mutex held. Waits may end spuriously, as std::condition_variable's.
class ConditionVariable {
  public:
    using Clock = std::chrono::steady_clock;

    void notify_one();
    void notify_all();

    // Waits until notified or `deadline`; the lock is released while waiting.
    std::cv_status wait_until(std::unique_lock<std::mutex>& lock, Clock::time_point deadline);

    template <typename Predicate>
    bool wait_until(std::unique_lock<std::mutex>& lock, Clock::time_point deadline,
                    Predicate ready) {
        while (!ready()) {
            if (wait_until(lock, deadline) == std::cv_status::timeout) {
                return ready();
            }
        }
        return true;
    }
    template <typename Rep, typename Period, typename Predicate>
    bool wait_for(std::unique_lock<std::mutex>& lock, std::chrono::duration<Rep, Period> wait,
                  Predicate ready) {
        return wait_until(lock, deadlineAfter(wait), ready);
    }
    template <typename Predicate>
    void wait(std::unique_lock<std::mutex>& lock, Predicate ready) {
        wait_until(lock, Clock::time_point::max(), ready);
    }

  private:
    // Lives on the waiting fiber's stack while it is listed, linked to its neighbours in the list
    // so that a wait takes no allocation; `taken` once a notify listed it out.
    struct FiberWaiter {
        std::shared_ptr<FiberState> fiber;
        std::uint64_t ticket;
        bool taken = false;
        FiberWaiter* previous = nullptr;
        FiberWaiter* next = nullptr;
    };

    // The list of waiting fibers, first come first; called holding mutex_.
    void list(FiberWaiter& waiter);
    void unlist(FiberWaiter& waiter);
    // Lists `waiter` out and wakes its fiber.
    void take(FiberWaiter& waiter);

    template <typename Rep, typename Period>
    static Clock::time_point deadlineAfter(std::chrono::duration<Rep, Period> wait) {
        const auto now = Clock::now();
        if (wait >= std::chrono::duration_cast<std::chrono::duration<Rep, Period>>(
                        Clock::time_point::max() - now)) {
            return Clock::time_point::max();
        }
        return now + std::chrono::duration_cast<Clock::duration>(wait);
    }

    std::mutex mutex_;
    FiberWaiter* first_ = nullptr;
    FiberWaiter* last_ = nullptr;
    std::condition_variable threads_;
};

}  // namespace mervane::fibers
