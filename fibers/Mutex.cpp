#include "fibers/Mutex.h"

namespace mervane::fibers {

void Mutex::lock() {
    std::unique_lock guard(state_);
    freed_.wait(guard, [this] { return !locked_; });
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
    {
        const std::lock_guard guard(state_);
        locked_ = false;
    }
    freed_.notify_one();
}

}  // namespace mervane::fibers
