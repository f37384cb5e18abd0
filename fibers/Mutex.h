#pragma once

#include <mutex>

#include "fibers/ConditionVariable.h"

namespace mervane::fibers {

// A mutex that may be held across a wait for the network: a fiber that finds it taken parks
// instead of blocking its thread (whose other fibers may hold it). Meets Lockable, so
// std::lock_guard and std::unique_lock take it.
class Mutex {
  public:
    void lock();
    bool try_lock();
    void unlock();

  private:
    std::mutex state_;
    ConditionVariable freed_;
    bool locked_ = false;
    // Fibers and threads in lock() waiting for the holder to unlock.
    int waiting_ = 0;
};

}  // namespace mervane::fibers
