#pragma once

#include <optional>
#include <string>

namespace mervane {

// One error report as a host's error component received it: what the hosts print, fold and
// hand to the transports.
struct ReportRecord {
    // The station identifier of the reporting control; nothing before its `Init`.
    std::optional<std::string> station;
    double number = 0;
    std::string description;
    std::string source;
    // The failing procedure, the end of the report text.
    std::string procedure;
    // The whole report text.
    std::string text;
};

}  // namespace mervane
