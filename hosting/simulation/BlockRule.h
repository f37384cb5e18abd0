#pragma once

#include <optional>
#include <span>
#include <string>

#include "base/Variant.h"

namespace mervane::hosting {

// The blocks of the simulated plant, the same in both directions so that either side can check
// a block it did not make: 220 16-bit elements, element 0 the order counter (1 to 32767, then 1
// again; 0 means no block) and element k (k >= 1) (counter * 31 + k) mod 1000.
inline constexpr int BlockElements = 220;
inline constexpr int LastCounter = 32767;

// Element `k` of the block with the order counter `counter`.
int blockElement(int counter, int k);
// The counter after `counter`: 1 to LastCounter, then 1 again.
int nextCounter(int counter);
// How far `counter` is ahead of `last` in the counter cycle: 1 for the next one, 0 for the same;
// a counter that went back gives a distance of more than half the cycle.
int counterDistance(int last, int counter);

// The block with `counter` as a 16-bit array 0..elements-1 (a test may want another length).
Array blockArray(int counter, int elements = BlockElements);
Variant block(int counter);
// The block with `counter` as a JSON array, as the MQTT topics carry it; counter 0 gives the
// empty block, all zeros.
std::string blockText(int counter);

// Whether `elements` is a block of the rule: a counter from 1 to LastCounter at the head and
// every further element as the rule makes it.
bool followsBlockRule(std::span<const int> elements);

// The order counter at the head of `block`; nothing when it is no array from index 0 or its head
// is no number.
std::optional<int> blockCounter(const std::optional<Variant>& block);
// The value of a counter variable; nothing when it is no number.
std::optional<int> counterValue(const std::optional<Variant>& counter);

}  // namespace mervane::hosting
