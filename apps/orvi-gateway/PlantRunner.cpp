/*
 * Calls the plant's cycle on one thread until stop sets stopping_ and wakes it; a cycle under way
 * is finished first.
 */
#include "apps/orvi-gateway/PlantRunner.h"

namespace mervane::gateway {

void PlantRunner::start() {
    const std::lock_guard lock(mutex_);
    if (!stopping_ && !thread_.joinable()) {
        thread_ = std::thread([this] { run(); });
    }
}

void PlantRunner::stop() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    stopped_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void PlantRunner::run() {
    const auto cycle = std::chrono::milliseconds(plant_.timing().cycleMilliseconds);
    auto next = std::chrono::steady_clock::now();
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        lock.unlock();
        plant_.cycle();
        lock.lock();
        // The due time advances from the last due time, not from now, so the cycle's own running
        // time does not stretch the period.
        next += cycle;
        stopped_.wait_until(lock, next, [this] { return stopping_; });
    }
}

}  // namespace mervane::gateway
