#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "ports/LogPorts.h"

namespace mervane::headless {

// One error report as the host passes it on.
struct ErrorRecord {
    std::chrono::system_clock::time_point time;
    // The station identifier of the reporting control; nothing before its `Init`.
    std::optional<std::string> station;
    double number = 0;
    std::string description;
    std::string source;
    // The failing procedure, the end of the report text.
    std::string procedure;
    // The whole report text.
    std::string text;
    // How many identical reports this one stands for; 0 for a report passed on at once.
    int repeated = 0;
};

// The failing procedure named at the end of a report text, after its last "###".
std::string procedureOf(const std::string& reportText);

// Folds repeated reports: the first report of a kind (same station, number and description)
// goes out at once; identical ones in the next `Window` are held and go out as one report at
// the end of that window, counting how many it stands for. Not safe for several threads.
class ReportFolder {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds Window{10};

    // What goes out now for `report`: the folded report of an ended window of its kind, if
    // any, then the report itself when it is the first of a new window.
    std::vector<ErrorRecord> offer(ErrorRecord report, Clock::time_point now);
    // The folded reports whose windows have ended by `now`.
    std::vector<ErrorRecord> due(Clock::time_point now);
    // The folded reports of every window, ended or not (at the end of the process).
    std::vector<ErrorRecord> drain();

  private:
    using Kind = std::tuple<std::optional<std::string>, double, std::string>;
    struct Window_ {
        Clock::time_point end;
        // The latest of the held reports, with the count of those held.
        std::optional<ErrorRecord> held;
    };

    std::map<Kind, Window_> windows_;
};

// Where folded reports go: standard error, and later also a transport's report topic.
using ErrorSink = std::function<void(const ErrorRecord&)>;

// The error reports of a process without a screen: reports from any thread are folded and
// passed to the sinks one at a time, in order.
class FoldedReports {
  public:
    explicit FoldedReports(std::vector<ErrorSink> sinks) : sinks_(std::move(sinks)) {}

    void report(ErrorRecord record);
    // Passes on the folded reports whose windows have ended; the host calls it about once a
    // second.
    void flushDue();
    // Passes on every folded report held; at the end of the process, so that none is lost.
    void flushAll();

  private:
    void pass(const std::vector<ErrorRecord>& records);

    std::mutex mutex_;
    ReportFolder folder_;
    std::vector<ErrorSink> sinks_;
};

// The error component of a host without a screen: each report goes to `reports`, naming the
// station of the control whose call made it.
class HeadlessErrorComponent final : public ErrorComponent {
  public:
    explicit HeadlessErrorComponent(FoldedReports& reports) : reports_(reports) {}

    void ErrMessage(double& number, std::string& description, std::string& source,
                    const std::string& reportText, bool firstReport) override;

  private:
    FoldedReports& reports_;
};

// Makes `reports` receive the error reports of every control of the process.
void installHeadlessErrorComponent(FoldedReports& reports);

// A report as one line: time, station ("-" before `Init`), number, source, description and the
// report text, and for a folded report how many it stands for.
std::string reportLine(const ErrorRecord& record);

}  // namespace mervane::headless
