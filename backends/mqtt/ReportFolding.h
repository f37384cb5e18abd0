#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "backends/mqtt/ErrorReportMessage.h"
#include "folding/ReportFolder.h"

namespace mervane::mqtt {

// Folds repeated error reports as `folding::ReportFolder` does, handing on a held report at the
// end of its window from a timer thread of its own. The `reports` topic uses it.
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
    using Folded = std::vector<folding::Folded<ErrorReportMessage>>;

    void runTimer();
    void hand(const Folded& reports) const;

    Emit emit_;
    std::mutex mutex_;
    std::condition_variable changed_;
    folding::ReportFolder<ErrorReportMessage> folder_;
    bool stopping_ = false;
    std::thread timer_;
};

}  // namespace mervane::mqtt
