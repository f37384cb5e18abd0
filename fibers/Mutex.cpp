#include "fibers/Mutex.h"

namespace mervane::fibers {

void Mutex::lock() {
    std::unique_lock guard(state_);
    if (locked_) {
        ++waiting_;
        freed_.wait(guard, [this] { return !locked_; });
        --waiting_;
    }
    locked_ = true;
}

bool Mutex::try_lock() {
    const std::lock_guard guard(state_);
    if (locked_) {
        return false;
    }
    locked_ = true;
    return true;
}

void Mutex::unlock() {
    bool anyoneWaiting = false;
    {
        const std::lock_guard guard(state_);
        locked_ = false;
        anyoneWaiting = waiting_ > 0;
    }
    // Mostly nobody waits: the holder's thread then does without the condition variable's lock.
    if (anyoneWaiting) {
        freed_.notify_one();
    }
}

}  // namespace mervane::fibers
