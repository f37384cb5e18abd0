#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "folding/ErrorReport.h"
#include "folding/ReportFolder.h"
#include "ports/LogPorts.h"

namespace mervane::headless {

// One error report as the host passes it on: when it came, and how many identical reports it
// stands for (0 for a report passed on at once).
struct ErrorRecord : folding::ErrorReport {
    std::chrono::system_clock::time_point time;
    int repeated = 0;
};

// The failing procedure named at the end of a report text, after its last "###".
std::string procedureOf(const std::string& reportText);

// How long identical reports are folded into one after the first of their kind.
constexpr std::chrono::seconds FoldingWindow{10};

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
    void pass(std::vector<folding::Folded<ErrorRecord>> records);

    std::mutex mutex_;
    folding::ReportFolder<ErrorRecord> folder_{FoldingWindow};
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
