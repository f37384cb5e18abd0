#pragma once

#include <functional>
#include <optional>
#include <string>

#include "ports/SitePorts.h"

namespace mervane::headless {

// What a station shows: the state code last written to its PLC, the lamp and the two lines.
struct StationDisplay {
    std::string station;
    // The state code the PLC holds as far as the control knows; nothing before the first write.
    std::optional<int> state;
    Colour lamp = colour::Black;
    std::string comm;
    // The error line; nothing while it is empty.
    std::optional<std::string> error;
    // The control has been terminated.
    bool stopped = false;

    friend bool operator==(const StationDisplay&, const StationDisplay&) = default;
};

// Told of every change of a station's display, on the control's thread.
using DisplayObserver = std::function<void(const StationDisplay&)>;

}  // namespace mervane::headless
