#include "base/IsoTime.h"

#include <ctime>
#include <string_view>

namespace mervane {

namespace {

std::string formatted(std::time_t seconds) {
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

}  // namespace

// A gateway stamps hundreds of Panels a second with the time: each thread formats a second once
// (the time zone's rules under the C library's lock, strftime) and gives its text again for the
// rest of that second.
std::string isoTime(std::chrono::system_clock::time_point time) {
    thread_local std::time_t lastSecond = 0;
    thread_local std::string lastText;
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    if (lastText.empty() || seconds != lastSecond) {
        lastText = formatted(seconds);
        lastSecond = seconds;
    }
    return lastText;
}

}  // namespace mervane
