#pragma once

#include <QString>
#include <limits>
#include <optional>

namespace mervane::panel {

// The longest run that `--seconds` can ask for: its milliseconds must fit a Qt timer's int.
constexpr int LongestRunSeconds = std::numeric_limits<int>::max() / 1000;

// The milliseconds of a run of `seconds`, a whole number from 1 to `LongestRunSeconds`;
// nothing for any other text.
std::optional<int> runMilliseconds(const QString& seconds);

}  // namespace mervane::panel
