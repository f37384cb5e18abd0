#pragma once

#include <chrono>
#include <string>

#include "base/Export.h"

namespace mervane {

// The local time of `time` in ISO 8601 with its offset: "2026-12-25T07:30:05+01:00".
MERVANE_EXPORT std::string isoTime(std::chrono::system_clock::time_point time);

}  // namespace mervane
