#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/Variant.h"

namespace mervane::testing {

// Blocks for the tests, on the simulated plant's block rule (hosting/simulation/BlockRule.h,
// which makes the whole ones).

// The JSON text of the block with `counter`, element `wrong` (k >= 1) one off: a torn block.
std::string tornBlockText(int counter, int wrong);

// Whether a JSON payload is a whole block of the rule: the plant's number of whole numbers, a
// counter from 1 at the head.
bool isRuleBlock(const nlohmann::json& elements);

// The elements of an array as numbers, whatever element type a backend gives them.
std::vector<double> numbers(const Variant& array);

}  // namespace mervane::testing
