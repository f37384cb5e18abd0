/*
 * Runs one scheduler per thread and hands each new body to the one with the fewest fibers; an
 * atomic pointer admits one instance at a time and lets callers find it.
 */
#include "fibers/Workers.h"

#include <algorithm>
#include <atomic>
#include <stdexcept>

namespace mervane::fibers {
namespace {

std::atomic<Workers*> processWorkers{nullptr};

}  // namespace

Workers::Workers(std::size_t threads) {
    Workers* none = nullptr;
    if (!processWorkers.compare_exchange_strong(none, this)) {
        throw std::logic_error("the process has its workers already");
    }
    // At least one, even for 0 threads: `spawn` dereferences the minimum it finds.
    for (std::size_t index = 0; index < std::max<std::size_t>(threads, 1); ++index) {
        schedulers_.push_back(std::make_unique<Scheduler>());
    }
    for (const auto& scheduler : schedulers_) {
        threads_.emplace_back([&scheduler = *scheduler] { scheduler.run(); });
    }
}

Workers::~Workers() {
    processWorkers.store(nullptr);
    // All are asked to stop before the first join, so they wind down side by side, not in turn.
    for (const auto& scheduler : schedulers_) {
        scheduler->stop();
    }
    for (std::thread& thread : threads_) {
        thread.join();
    }
}

Workers* Workers::installed() {
    return processWorkers.load();
}

void Workers::spawn(std::function<void()> body) {
    const auto least = std::min_element(
        schedulers_.begin(), schedulers_.end(),
        [](const auto& a, const auto& b) { return a->fiberCount() < b->fiberCount(); });
    (*least)->spawn(std::move(body));
}

}  // namespace mervane::fibers
