#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "backends/mqtt/ErrorReportMessage.h"

namespace mervane::mqtt {

// Folds repeated error reports: the first report of a kind (same station, number and
// description) is handed on at once; identical ones within the window that it opens are folded
// into one, handed on at the end of the window with how many it stands for. A report after the
// window is the first of its kind again. The `reports` topic uses it; a host can give its
// standard-error output the same folding with an instance of its own.
class ReportFolding {
  public:
    // Receives each report to hand on; `repeated` is set for a folded one. Called without any
    // lock held, on the submitting thread or on the folding's own timer thread.
    using Emit = std::function<void(const ErrorReportMessage&, std::optional<long> repeated)>;

    explicit ReportFolding(Emit emit, std::chrono::milliseconds window = std::chrono::seconds(10));
    // Hands on what is still folded, then stops the timer.
    ~ReportFolding();
    ReportFolding(const ReportFolding&) = delete;
    ReportFolding& operator=(const ReportFolding&) = delete;

    // Safe to call from any thread.
    void submit(const ErrorReportMessage& report);
    // Hands on every folded report now and closes every window.
    void flush();

  private:
    using Clock = std::chrono::steady_clock;
    struct Window {
        Clock::time_point end;
        long folded = 0;
        ErrorReportMessage latest;
    };

    void runTimer();

    Emit emit_;
    std::chrono::milliseconds window_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, Window> windows_;
    bool stopping_ = false;
    std::thread timer_;
};

}  // namespace mervane::mqtt
