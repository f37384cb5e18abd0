#pragma once

#include <optional>
#include <string>

namespace mervane::mqtt {

// One error report as the host's error component received it, for the `reports` topic.
struct ErrorReportMessage {
    // The station identifier of the reporting control; nothing before its `Init`.
    std::optional<std::string> station;
    double number = 0;
    std::string description;
    std::string source;
    std::string procedure;
    // The whole report text.
    std::string text;
};

// The `reports` payload; `repeated` is given for a report that stands for several.
std::string reportPayload(const ErrorReportMessage& report, const std::string& time,
                          std::optional<long> repeated);

}  // namespace mervane::mqtt
