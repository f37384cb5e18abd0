/*
 * Turns the system time, in whole seconds, into a local `DateTime`.
 */
#include "base/Clock.h"

#include <chrono>
#include <ctime>

namespace mervane {

DateTime SystemClock::now() const {
    const std::time_t seconds =
        std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm local{};
    // Fills the caller's own buffer, so threads share no static result.
    localtime_r(&seconds, &local);
    // `tm` counts years from 1900 and months from 0.
    return DateTime::fromCalendar({local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                                   local.tm_hour, local.tm_min, local.tm_sec});
}

}  // namespace mervane
