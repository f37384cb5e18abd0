// Values in scenario lines: a value parsed and printed gives its canonical text, which parses to
// the same value and prints the same; a word that is no value fails as a `NotationError`.
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "backends/sim/ValueNotation.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    using mervane::fuzz::check;
    using mervane::sim::parseValue;
    using mervane::sim::valueText;
    const std::string_view word(reinterpret_cast<const char*>(bytes), size);
    mervane::Variant value;
    try {
        value = parseValue(word);
    } catch (const mervane::sim::NotationError&) {
        return 0;
    }
    const std::string canonical = valueText(value);
    const mervane::Variant again = parseValue(canonical);
    check(valueText(again) == canonical, "the canonical text prints as itself");
    // A NaN is no value equal to itself; its text stands for it.
    if (canonical.find("nan") == std::string::npos) {
        check(again == value, "the canonical text parses to the same value");
    }
    return 0;
}
