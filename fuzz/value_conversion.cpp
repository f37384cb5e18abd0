// Value conversions and number texts: a text converts to a number or fails as a type mismatch
// or an overflow; every conversion of a value either gives a value in the target's range or
// fails as a `Failure`; a double's texts (shortest exact, and the platform's 15 digits) read
// back.
#include <fuzzer/FuzzedDataProvider.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "FuzzCheck.h"
#include "base/NumberText.h"
#include "base/Variant.h"

namespace {

using mervane::Failure;
using mervane::Variant;
using mervane::VarType;
using mervane::fuzz::check;

constexpr VarType Targets[] = {VarType::Empty, VarType::Int16,  VarType::Int32, VarType::Double,
                               VarType::Bool,  VarType::String, VarType::Date,  VarType::Any};

// Every conversion of `value`; each that succeeds keeps the number within half a unit.
void convertEveryWay(const Variant& value) {
    double number = 0.0;
    bool isNumber = false;
    try {
        number = value.toDouble();
        isNumber = true;
    } catch (const Failure& failure) {
        check(failure.number() == mervane::error::TypeMismatch ||
                  failure.number() == mervane::error::Overflow,
              "a number fails as a type mismatch or an overflow");
    }
    for (const VarType target : Targets) {
        try {
            const Variant converted = value.convertedTo(target);
            if (isNumber && (target == VarType::Int16 || target == VarType::Int32)) {
                check(std::fabs(converted.toDouble() - number) <= 0.5,
                      "a whole number is the nearest one");
            }
        } catch (const Failure&) {
        }
    }
}

void checkDoubleTexts(double value) {
    if (!std::isfinite(value)) {
        return;
    }
    const std::string exact = mervane::exactNumberText(value);
    double back = 0.0;
    const auto result = std::from_chars(exact.data(), exact.data() + exact.size(), back);
    check(result.ec == std::errc() && result.ptr == exact.data() + exact.size() &&
              std::memcmp(&back, &value, sizeof back) == 0,
          "the shortest exact text reads back as the same double");

    const std::string platform = Variant(value).toString();
    const double again = Variant(platform).toDouble();
    check(Variant(again).toString() == platform, "the 15-digit text of a double converts back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    FuzzedDataProvider data(bytes, size);
    const double number = data.ConsumeFloatingPoint<double>();
    double bits = 0.0;
    if (data.remaining_bytes() >= sizeof bits) {
        std::memcpy(&bits, data.ConsumeBytes<std::uint8_t>(sizeof bits).data(), sizeof bits);
    }
    const std::string text = data.ConsumeRemainingBytesAsString();

    checkDoubleTexts(number);
    checkDoubleTexts(bits);
    convertEveryWay(Variant(text));
    convertEveryWay(Variant(bits));
    convertEveryWay(Variant(mervane::DateTime(bits)));
    return 0;
}
