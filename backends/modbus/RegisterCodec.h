#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "base/Variant.h"
#include "plant/Plant.h"

namespace mervane::modbus {

// A 32-bit value in two registers, the first and the second as they lie in the device, in
// `order`.
std::int32_t int32Of(std::uint16_t first, std::uint16_t second, plant::WordOrder order);
std::array<std::uint16_t, 2> registersOfInt32(std::int32_t value, plant::WordOrder order);

// Registers of a tag moved in one request: the offset from the tag's first register, and how
// many.
struct RegisterRun {
    int offset;
    int count;
};

// The requests that move the first `registers` registers of a tag with `perElement` registers
// per element: at most `limit` registers each, never splitting an element, in address order (so
// the first holds element 0).
std::vector<RegisterRun> requestRuns(int registers, int perElement, int limit);

// The registers of `value` written to `tag`: a scalar for a tag of one element, otherwise an
// array of at most `tag.count` elements (its first element goes to element 0). Fails with a type
// mismatch for the wrong shape or a value that is no number, with an overflow for a value that
// does not fit the tag's type or an array longer than the tag.
std::vector<std::uint16_t> encode(const plant::Tag& tag, plant::WordOrder order,
                                  const Variant& value);

// The value the registers of `tag` hold: an int16 or int32 scalar, or an array 0..count-1.
Variant decode(const plant::Tag& tag, plant::WordOrder order,
               std::span<const std::uint16_t> registers);

}  // namespace mervane::modbus
