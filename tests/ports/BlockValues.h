#pragma once

#include <cstdint>
#include <vector>

#include "base/Variant.h"

namespace mervane::ports_test {

// A 220-element block of 16-bit values with `head` as its order counter and the rest made from
// it, as both sides of the exchange make their blocks.
Variant block(std::int16_t head);

// The elements of an array as numbers, whatever element type a backend gives them.
std::vector<double> numbers(const Variant& array);

}  // namespace mervane::ports_test
