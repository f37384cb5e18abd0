/*
 * Gives a lamp colour its plain name, or a web-style hex code when it has none.
 */
#include "headless/StationDisplay.h"

#include <cstdio>

namespace mervane::headless {

std::string lampName(Colour colour) {
    switch (colour) {
        case colour::Black:
            return "black";
        case colour::Green:
            return "green";
        case colour::Yellow:
            return "yellow";
        case colour::DarkRed:
        case colour::Red:
            return "red";
        default: {
            // The colour is stored as 0x00BBGGRR.
            char name[8];
            // The red byte is lowest, so 0x00FF8000 becomes "#0080ff". The masks keep each part to
            // two digits, and with the terminator the result exactly fills `name`.
            std::snprintf(name, sizeof name, "#%02x%02x%02x", colour & 0xFF, (colour >> 8) & 0xFF,
                          (colour >> 16) & 0xFF);
            return name;
        }
    }
}

}  // namespace mervane::headless
