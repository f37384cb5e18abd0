#include "backends/mqtt/ReportFolding.h"

#include <vector>

namespace mervane::mqtt {
namespace {

std::string kindOf(const ErrorReportMessage& report) {
    // A station identifier holds no control characters, so the separators cannot collide.
    return (report.station ? "S" + *report.station : std::string("-")) + '\x1f' +
           std::to_string(report.number) + '\x1f' + report.description;
}

}  // namespace

ReportFolding::ReportFolding(Emit emit, std::chrono::milliseconds window)
    : emit_(std::move(emit)), window_(window), timer_([this] { runTimer(); }) {}

ReportFolding::~ReportFolding() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    timer_.join();
    flush();
}

void ReportFolding::submit(const ErrorReportMessage& report) {
    {
        const std::lock_guard lock(mutex_);
        const auto [window, opened] =
            windows_.try_emplace(kindOf(report), Window{Clock::now() + window_, 0, report});
        if (!opened) {
            ++window->second.folded;
            window->second.latest = report;
            return;
        }
    }
    changed_.notify_all();
    emit_(report, std::nullopt);
}

void ReportFolding::flush() {
    std::vector<Window> due;
    {
        const std::lock_guard lock(mutex_);
        for (auto& [kind, window] : windows_) {
            if (window.folded > 0) {
                due.push_back(std::move(window));
            }
        }
        windows_.clear();
    }
    for (const auto& window : due) {
        emit_(window.latest, window.folded);
    }
}

void ReportFolding::runTimer() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (windows_.empty()) {
            changed_.wait(lock);
            continue;
        }
        auto first = windows_.begin();
        for (auto window = windows_.begin(); window != windows_.end(); ++window) {
            if (window->second.end < first->second.end) {
                first = window;
            }
        }
        // A copy: the window may be flushed while this thread waits.
        const Clock::time_point end = first->second.end;
        if (Clock::now() < end) {
            changed_.wait_until(lock, end);
            continue;
        }
        Window ended = std::move(first->second);
        windows_.erase(first);
        if (ended.folded > 0) {
            lock.unlock();
            emit_(ended.latest, ended.folded);
            lock.lock();
        }
    }
}

}  // namespace mervane::mqtt
