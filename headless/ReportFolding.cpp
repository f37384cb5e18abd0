#include "headless/ReportFolding.h"

#include "base/Variant.h"
#include "headless/HeadlessControl.h"
#include "headless/IsoTime.h"
#include "log/ErrorReport.h"

namespace mervane::headless {

std::string procedureOf(const std::string& reportText) {
    const std::size_t marker = reportText.rfind("###");
    return marker == std::string::npos ? reportText : reportText.substr(marker + 3);
}

std::vector<ErrorRecord> ReportFolder::offer(ErrorRecord report, Clock::time_point now) {
    std::vector<ErrorRecord> out;
    const Kind kind{report.station, report.number, report.description};
    auto window = windows_.find(kind);
    if (window != windows_.end() && window->second.end <= now) {
        if (window->second.held) {
            out.push_back(std::move(*window->second.held));
        }
        windows_.erase(window);
        window = windows_.end();
    }
    if (window == windows_.end()) {
        windows_.emplace(kind, Window_{now + Window, std::nullopt});
        out.push_back(std::move(report));
        return out;
    }
    const int repeated = window->second.held ? window->second.held->repeated + 1 : 1;
    window->second.held = std::move(report);
    window->second.held->repeated = repeated;
    return out;
}

std::vector<ErrorRecord> ReportFolder::due(Clock::time_point now) {
    std::vector<ErrorRecord> out;
    for (auto window = windows_.begin(); window != windows_.end();) {
        if (window->second.end <= now) {
            if (window->second.held) {
                out.push_back(std::move(*window->second.held));
            }
            window = windows_.erase(window);
        } else {
            ++window;
        }
    }
    return out;
}

std::vector<ErrorRecord> ReportFolder::drain() {
    return due(Clock::time_point::max());
}

void FoldedReports::report(ErrorRecord record) {
    const std::lock_guard lock(mutex_);
    pass(folder_.offer(std::move(record), ReportFolder::Clock::now()));
}

void FoldedReports::flushDue() {
    const std::lock_guard lock(mutex_);
    pass(folder_.due(ReportFolder::Clock::now()));
}

void FoldedReports::flushAll() {
    const std::lock_guard lock(mutex_);
    pass(folder_.drain());
}

// A sink that fails loses that report only; the others still get it.
void FoldedReports::pass(const std::vector<ErrorRecord>& records) {
    for (const ErrorRecord& record : records) {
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
    reports_.report(ErrorRecord{std::chrono::system_clock::now(),
                                HeadlessControl::reportingStation(), number, description, source,
                                procedureOf(reportText), reportText, 0});
}

void installHeadlessErrorComponent(FoldedReports& reports) {
    ErrorReporting::process().install(
        [&reports] { return std::make_unique<HeadlessErrorComponent>(reports); });
}

std::string reportLine(const ErrorRecord& record) {
    std::string line = isoTime(record.time) + " " + record.station.value_or("-") + " error " +
                       Variant(record.number).toString() + " (" + record.source + ") " +
                       record.description + " " + record.text;
    if (record.repeated > 0) {
        line += " (" + std::to_string(record.repeated) + " more in " +
                std::to_string(ReportFolder::Window.count()) + " s)";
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
