#pragma once

#include <compare>
#include <cstdint>
#include <limits>

#include "base/Export.h"
#include "base/Failure.h"

namespace mervane {

// A 16-bit signed number whose arithmetic and conversions fail with an overflow when the result
// leaves -32768..32767, as counters, settings, state codes and error numbers do.
class MERVANE_EXPORT Int16 {
  public:
    constexpr Int16() = default;
    constexpr Int16(std::int16_t value) : value_(value) {}  // NOLINT: a 16-bit value is one

    // Converts a wider whole number; fails with an overflow outside the 16-bit range.
    static constexpr Int16 checked(long long value) {
        if (value < std::numeric_limits<std::int16_t>::min() ||
            value > std::numeric_limits<std::int16_t>::max()) {
            throw Failure::overflow();
        }
        return Int16(static_cast<std::int16_t>(value));
    }

    constexpr std::int16_t value() const { return value_; }

    friend constexpr Int16 operator+(Int16 a, Int16 b) {
        return checked(static_cast<long long>(a.value_) + b.value_);
    }
    friend constexpr Int16 operator-(Int16 a, Int16 b) {
        return checked(static_cast<long long>(a.value_) - b.value_);
    }
    friend constexpr Int16 operator*(Int16 a, Int16 b) {
        return checked(static_cast<long long>(a.value_) * b.value_);
    }
    constexpr Int16 operator-() const { return checked(-static_cast<long long>(value_)); }

    friend constexpr bool operator==(Int16 a, Int16 b) = default;
    friend constexpr auto operator<=>(Int16 a, Int16 b) = default;
    friend constexpr bool operator==(Int16 a, int b) { return a.value_ == b; }
    friend constexpr auto operator<=>(Int16 a, int b) { return a.value_ <=> b; }

  private:
    std::int16_t value_ = 0;
};

}  // namespace mervane
