#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace mervane::mqtt {

// The longest payload a station's topics take: 64 KiB, or 16 bytes per element of the
// station's largest block when that is more. A longer one is refused before it is parsed.
std::size_t payloadBound(std::size_t largestBlockElements);

// At most the first 40 bytes of `payload`, every byte outside 0x20..0x7E written as \xNN, for a
// report that must not carry what a hostile peer sent as it is.
std::string payloadExcerpt(std::string_view payload);

// A bad message as it is reported: a report of the process (no station) whose description
// names the topic and the broker, so that the bad messages of one topic fold into one report
// per window; `details` say what the latest of them was.
struct BadMessage {
    std::optional<std::string> station;
    double number = 0;
    std::string description;
    std::string details;
};

}  // namespace mervane::mqtt
