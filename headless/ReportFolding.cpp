/*
 * Collects error reports from the controls' threads, folds repeats and formats them for output.
 * `ErrMessage` builds a record and gives it to `FoldedReports`, whose folder decides what goes to
 * the sinks now and what is held. Held records come out through `flushDue` or `flushAll`, so the
 * host has to keep calling the first and finish with the second.
 */
#include "headless/ReportFolding.h"

#include "base/Variant.h"
#include "headless/HeadlessControl.h"
#include "headless/IsoTime.h"
#include "log/ErrorReport.h"

namespace mervane::headless {

std::string procedureOf(const std::string& reportText) {
    const std::size_t marker = reportText.rfind("###");
    // Skips the three marker characters: "failed###Init" gives "Init". A text without a marker is
    // returned whole.
    return marker == std::string::npos ? reportText : reportText.substr(marker + 3);
}

void FoldedReports::report(ErrorRecord record) {
    // The lock stays held while the sinks run, which keeps the records in order; a sink must
    // therefore not call back into this object.
    const std::lock_guard lock(mutex_);
    // The window is measured on the steady clock, so setting the system time neither stretches nor
    // shortens it.
    pass(folder_.offer(std::move(record), std::chrono::steady_clock::now()));
}

void FoldedReports::flushDue() {
    const std::lock_guard lock(mutex_);
    pass(folder_.due(std::chrono::steady_clock::now()));
}

void FoldedReports::flushAll() {
    const std::lock_guard lock(mutex_);
    pass(folder_.drain());
}

// A sink that fails loses that report only; the others still get it.
void FoldedReports::pass(std::vector<folding::Folded<ErrorRecord>> records) {
    for (auto& [record, repeated] : records) {
        record.repeated = static_cast<int>(repeated);
        for (const ErrorSink& sink : sinks_) {
            try {
                sink(record);
            } catch (...) {
            }
        }
    }
}

void HeadlessErrorComponent::ErrMessage(double& number, std::string& description,
                                        std::string& source, const std::string& reportText, bool) {
    ErrorRecord record;
    record.station = HeadlessControl::reportingStation();
    record.number = number;
    record.description = description;
    record.source = source;
    record.procedure = procedureOf(reportText);
    record.text = reportText;
    record.time = std::chrono::system_clock::now();
    reports_.report(std::move(record));
}

void installHeadlessErrorComponent(FoldedReports& reports) {
    ErrorReporting::process().install(
        [&reports] { return std::make_unique<HeadlessErrorComponent>(reports); });
}

std::string reportLine(const ErrorRecord& record) {
    std::string line = isoTime(record.time) + " " + record.station.value_or("-") + " error " +
                       Variant(record.number).toString() + " (" + record.source + ") " +
                       record.description + " " + record.text;
    // With `repeated` at 4 and the window of 10 seconds this appends " (4 more in 10 s)".
    if (record.repeated > 0) {
        line += " (" + std::to_string(record.repeated) + " more in " +
                std::to_string(FoldingWindow.count()) + " s)";
    }
    // A description that holds a line end would break the one line a report has.
    for (char& c : line) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    return line;
}

}  // namespace mervane::headless
