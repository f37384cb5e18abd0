#pragma once

#include <chrono>
#include <string>

namespace mervane::headless {

// The local time of `time` in ISO 8601 with its offset: "2026-12-25T07:30:05+01:00".
std::string isoTime(std::chrono::system_clock::time_point time);

}  // namespace mervane::headless
