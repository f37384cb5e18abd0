#include "fibers/Mutex.h"

namespace mervane::fibers {

void Mutex::lock() {
    int expected = Free;
    if (state_.compare_exchange_strong(expected, Held, std::memory_order_acquire)) {
        return;
    }
    std::unique_lock guard(waiters_);
    // Each attempt marks the mutex as waited for, so that the unlock that frees it notifies; an
    // attempt that finds it free takes it so marked, which costs one needless notification at
    // worst. Marking and listing with the condition variable both happen under waiters_.
    while (state_.exchange(HeldAndWaitedFor, std::memory_order_acquire) != Free) {
        freed_.wait_until(guard, ConditionVariable::Clock::time_point::max());
    }
}

bool Mutex::try_lock() {
    int expected = Free;
    return state_.compare_exchange_strong(expected, Held, std::memory_order_acquire);
}

void Mutex::unlock() {
    if (state_.exchange(Free, std::memory_order_release) == HeldAndWaitedFor) {
        // Taking the lock waits for a waiter that has marked the mutex but not yet listed
        // itself with the condition variable.
        { const std::lock_guard guard(waiters_); }
        freed_.notify_one();
    }
}

}  // namespace mervane::fibers
