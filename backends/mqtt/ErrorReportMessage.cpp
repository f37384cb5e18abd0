/*
 * Turns one error report into the JSON text of its payload.
 */
#include "backends/mqtt/ErrorReportMessage.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace mervane::mqtt {

std::string reportPayload(const ErrorReportMessage& report, const std::string& time,
                          std::optional<long> repeated) {
    nlohmann::json payload = {
        {"time", time},
        {"station", nullptr},
        {"number", report.number},
        {"description", report.description},
        {"source", report.source},
        {"procedure", report.procedure},
        {"text", report.text},
    };
    // Without a station the field stays null instead of being left out, unlike `repeated`, which
    // is then absent.
    if (report.station) {
        payload["station"] = *report.station;
    }
    // Error numbers are whole; they show as integers.
    if (std::isfinite(report.number) && std::floor(report.number) == report.number &&
        std::fabs(report.number) < 9.0e15) {
        // 5.0 is written as 5, while 5.5 stays a fraction. The bound lies below 2 to the power 53,
        // up to which a double holds whole numbers exactly, and keeps the cast in range.
        payload["number"] = static_cast<long long>(report.number);
    }
    if (repeated) {
        payload["repeated"] = *repeated;
    }
    return payload.dump();
}

}  // namespace mervane::mqtt
