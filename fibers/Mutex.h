#pragma once

#include <atomic>
#include <mutex>

#include "fibers/ConditionVariable.h"

namespace mervane::fibers {

// A mutex that may be held across a wait for the network: a fiber that finds it taken parks
// instead of blocking its thread (whose other fibers may hold it). Meets Lockable, so
// std::lock_guard and std::unique_lock take it. Taking a free one and giving back one that
// nobody waits for cost one atomic operation each.
class Mutex {
  public:
    void lock();
    bool try_lock();
    void unlock();

  private:
    enum : int { Free = 0, Held = 1, HeldAndWaitedFor = 2 };

    std::atomic<int> state_{Free};
    // Guards the waits: a waiter marks the mutex as waited for under it, and an unlock that
    // finds the mark takes it before notifying, so that no wake-up is lost.
    std::mutex waiters_;
    ConditionVariable freed_;
};

}  // namespace mervane::fibers
