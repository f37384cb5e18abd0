#pragma once

#include <optional>
#include <string>

namespace mervane::mqtt {

// What a station's control shows right now, as the `Panel` topic carries it for dashboards.
struct StationDisplay {
    int state = 0;
    // "black", "green", "yellow" or "red"
    std::string lamp = "black";
    std::string comm;
    // Nothing while the control shows no error.
    std::optional<std::string> error;
    // Whether the transports hold a working connection right now.
    bool serverLink = false;
    bool plcLink = false;

    friend bool operator==(const StationDisplay&, const StationDisplay&) = default;
};

// The `Panel` payload: the display, the time of the message and the publishing client.
std::string panelPayload(const StationDisplay& display, const std::string& time,
                         const std::string& clientId);

// The current local time in ISO 8601 with its offset, as `2026-12-25T07:30:00+01:00`.
std::string isoTimeNow();

}  // namespace mervane::mqtt
