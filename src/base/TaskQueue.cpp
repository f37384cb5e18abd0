#include "base/TaskQueue.h"

namespace mervane {

void TaskQueue::post(std::function<void()> task) {
    {
        const std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
        pending_.store(true, std::memory_order_release);
    }
    posted_.notify_all();
}

std::size_t TaskQueue::runPending() {
    // Called before every pass and whenever a pass lets waiting messages run, mostly to find
    // nothing: that costs no allocation.
    if (!pending_.load(std::memory_order_acquire)) {
        return 0;
    }
    std::vector<std::function<void()>> due;
    {
        const std::lock_guard lock(mutex_);
        if (tasks_.empty()) {
            return 0;
        }
        due.swap(tasks_);
        pending_.store(false, std::memory_order_relaxed);
    }
    for (auto& task : due) {
        task();
    }
    const std::size_t ran = due.size();
    // The emptied vector goes back for the next tasks unless some came meanwhile, so that
    // posting costs no allocation beyond the task's own.
    due.clear();
    const std::lock_guard lock(mutex_);
    if (tasks_.empty()) {
        tasks_.swap(due);
    }
    return ran;
}

bool TaskQueue::waitAndRun(std::chrono::milliseconds timeout) {
    {
        std::unique_lock lock(mutex_);
        if (!posted_.wait_for(lock, timeout, [this] { return !tasks_.empty(); })) {
            return false;
        }
    }
    return runPending() > 0;
}

bool TaskQueue::empty() const {
    return !pending_.load(std::memory_order_acquire);
}

}  // namespace mervane
