#include "base/NumberText.h"

#include <charconv>
#include <cmath>

namespace mervane {

std::string exactNumberText(double value) {
    char buffer[400];
    // Whole numbers are written out in full; every other value takes the shortest form that
    // reads back exactly, in whichever notation is shorter.
    const auto format =
        std::isfinite(value) && std::trunc(value) == value && std::fabs(value) < 1e21
            ? std::chars_format::fixed
            : std::chars_format::general;
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, format);
    return std::string(buffer, result.ptr);
}

}  // namespace mervane
