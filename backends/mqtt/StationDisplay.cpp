#include "backends/mqtt/StationDisplay.h"

#include "base/IsoTime.h"

#include <chrono>
#include <nlohmann/json.hpp>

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
    return isoTime(std::chrono::system_clock::now());
}

}  // namespace mervane::mqtt
