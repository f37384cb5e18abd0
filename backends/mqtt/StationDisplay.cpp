#include "backends/mqtt/StationDisplay.h"

#include <chrono>
#include <ctime>
#include <nlohmann/json.hpp>
#include <string_view>

namespace mervane::mqtt {

std::string panelPayload(const StationDisplay& display, const std::string& time,
                         const std::string& clientId) {
    nlohmann::json payload = {
        {"state", display.state},
        {"lamp", display.lamp},
        {"comm", display.comm},
        {"error", nullptr},
        {"time", time},
        {"client", clientId},
        {"links", {{"server", display.serverLink}, {"plc", display.plcLink}}},
    };
    if (display.error) {
        payload["error"] = *display.error;
    }
    return payload.dump();
}

std::string isoTimeNow() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
    // strftime gives the offset as +hhmm; ISO 8601's extended form writes +hh:mm.
    const std::string_view whole(text, length);
    const std::size_t minutes = length >= 2 ? length - 2 : 0;
    return std::string(whole.substr(0, minutes)) + ":" + std::string(whole.substr(minutes));
}

}  // namespace mervane::mqtt
