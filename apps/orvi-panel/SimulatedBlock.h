#pragma once

#include <optional>

#include "base/Variant.h"

namespace mervane::panel {

// The blocks of the simulated plant: 16-bit arrays 0..219 whose element 0 is the order counter.
inline constexpr int BlockUpperBound = 219;

// A block with the order counter `counter` and a payload derived from it.
Variant simulatedBlock(int counter);
// The order counter at the head of `block`; nothing when it is no block.
std::optional<int> blockCounter(const std::optional<Variant>& block);
// The value of a counter variable; nothing when it is no number.
std::optional<int> counterValue(const std::optional<Variant>& counter);
// The counter after `counter`: 1 to 32767, then 1 again.
int nextCounter(int counter);

}  // namespace mervane::panel
