#include "base/IsoTime.h"

#include <ctime>
#include <string_view>

namespace mervane {

std::string isoTime(std::chrono::system_clock::time_point time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[40];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
    // strftime writes the offset as +hhmm; ISO 8601's extended form has a colon in it.
    const std::string_view written(text, length);
    if (written.size() < 5) {
        return std::string(written);
    }
    return std::string(written.substr(0, written.size() - 2)) + ":" +
           std::string(written.substr(written.size() - 2));
}

}  // namespace mervane
