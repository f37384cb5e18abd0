/*
 * Shares one report folder between the submitting threads and a timer thread. `submit` offers a
 * report, `flush` drains the folder and the timer takes what is due, each under the mutex. Each
 * then passes the result to the callback after unlocking, so a callback may submit again without
 * deadlock.
 */
#include "backends/mqtt/ReportFolding.h"

namespace mervane::mqtt {

// `timer_` is the last member declared, so the mutex, folder and flag exist before its thread uses
// them.
ReportFolding::ReportFolding(Emit emit, std::chrono::milliseconds window)
    : emit_(std::move(emit)), folder_(window), timer_([this] { runTimer(); }) {}

ReportFolding::~ReportFolding() {
    {
        const std::lock_guard lock(mutex_);
        // Set under the mutex, so the timer cannot miss it between testing the flag and starting
        // to wait.
        stopping_ = true;
    }
    changed_.notify_all();
    // Joined before the flush, so the last reports are handed on with no timer running beside it.
    timer_.join();
    flush();
}

void ReportFolding::submit(const ErrorReportMessage& report) {
    Folded out;
    {
        const std::lock_guard lock(mutex_);
        out = folder_.offer(report, std::chrono::steady_clock::now());
    }
    // A new window may end before the one the timer waits for.
    changed_.notify_all();
    hand(out);
}

void ReportFolding::flush() {
    Folded out;
    {
        const std::lock_guard lock(mutex_);
        out = folder_.drain();
    }
    hand(out);
}

void ReportFolding::hand(const Folded& reports) const {
    for (const auto& [report, repeated] : reports) {
        emit_(report, repeated > 0 ? std::optional<long>(repeated) : std::nullopt);
    }
}

void ReportFolding::runTimer() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        const auto end = folder_.nextEnd();
        if (!end) {
            changed_.wait(lock);
            continue;
        }
        if (std::chrono::steady_clock::now() < *end) {
            // A submit may wake this early, so the loop asks for the window's end again instead of
            // assuming it has passed.
            changed_.wait_until(lock, *end);
            continue;
        }
        const Folded out = folder_.due(std::chrono::steady_clock::now());
        lock.unlock();
        hand(out);
        lock.lock();
    }
}

}  // namespace mervane::mqtt
