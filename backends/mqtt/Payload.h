#pragma once

#include <cstddef>
#include <string>

#include "base/Variant.h"

namespace mervane::mqtt {

// Where a payload came from or goes to, for the descriptions of its failures.
struct PayloadPlace {
    const std::string& topic;
    const std::string& broker;
};

// The value of a block or status payload: a JSON number is a 16-bit integer when it is whole and
// within -32768..32767, a 32-bit integer when whole and within 32 bits, otherwise a double; an
// array of numbers is an array with lower bound 0 whose elements are typed each by the same
// rule. Anything else fails with a type mismatch that names the topic and the broker.
Variant decodePayload(const std::string& payload, const PayloadPlace& place);
// The same for a payload of at most `bound` bytes; a longer one is a type mismatch that gives
// its size and the bound, and is not parsed.
Variant decodeBoundedPayload(const std::string& payload, const PayloadPlace& place,
                             std::size_t bound);

// The JSON text of a value to publish: integers as JSON integers, doubles as numbers, arrays of
// those as JSON arrays. A value of another kind (or an empty array, or one of such elements)
// fails with a type mismatch, NaN and infinity with NotRepresentable, before anything is sent.
std::string encodePayload(const Variant& value, const PayloadPlace& place);

}  // namespace mervane::mqtt
