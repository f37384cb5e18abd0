#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "log/ReportFolder.h"
#include "log/ReportRecord.h"

namespace mervane::hosting {

// One error report as a host passes it on: when it came, and how many identical reports it
// stands for (0 for a report passed on at once).
struct ErrorRecord : ReportRecord {
    std::chrono::system_clock::time_point time;
    long repeated = 0;
};

// The failing procedure named at the end of a report text, after its last "###".
std::string procedureOf(const std::string& reportText);

// How long identical reports are folded into one after the first of their kind.
constexpr std::chrono::seconds FoldingWindow{10};

// Where a host's error reports go: standard error, a transport's report topic, a report list.
using ErrorSink = std::function<void(const ErrorRecord&)>;

// Passes every report to each of `sinks` in turn; a sink that fails loses that report only.
ErrorSink everySink(std::vector<ErrorSink> sinks);

// Folds the reports on their way to a sink, as a decorator over it: the first report of a kind
// (same station, number and description) is passed on at once, identical ones within the
// folding window are held and the latest of them is passed on at the window's end with how many
// it stands for. Reports may come from any thread; they reach the sink one at a time, in order.
// Nothing runs by itself: the host's loop calls `flushDue` about once a second.
class FoldingSink {
  public:
    explicit FoldingSink(ErrorSink sink, std::chrono::steady_clock::duration window = FoldingWindow)
        : sink_(std::move(sink)), folder_(window) {}

    void report(ErrorRecord record);
    // Passes on the held reports whose windows have ended.
    void flushDue();
    // Passes on every held report; at the end of the process, so that none is lost.
    void flushAll();

  private:
    void pass(std::vector<Folded<ErrorRecord>> records);

    ErrorSink sink_;
    std::mutex mutex_;
    ReportFolder<ErrorRecord> folder_;
};

}  // namespace mervane::hosting
