#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/Variant.h"
#include "log/ErrorReport.h"
#include "texts/Texts.h"

namespace mervane {
namespace {

// The whole part of `value` (rounded down) as a 16-bit number; an overflow outside its range.
Int16 wholeInt16(double value) {
    return Variant(std::floor(value)).toInt16();
}

// At least two digits, a minus sign in front of a negative number: 5 gives "05", -5 "-05".
std::string twoDigits(Int16 number) {
    const int value = number.value();
    char text[16];
    std::snprintf(text, sizeof text, value < 0 ? "-%02d" : "%02d", std::abs(value));
    return text;
}

}  // namespace

std::string ZeitString(double seconds, const std::string& callerName, const ReportOrigin& origin) {
    ReportingTrap trap(callerName, "ZeitString", origin);
    std::string text;
    // One statement: a time whose minutes or seconds leave the 16-bit range is reported once and
    // gives an empty text rather than a made-up "00:00".
    trap([&] {
        // Whole seconds first: minutes and seconds of a whole number are exact, where those of
        // a fraction could round to 60 seconds (-1e-20 would give "-01:60").
        const double whole = std::floor(seconds);
        const Int16 minutes = wholeInt16(whole / 60);
        const Int16 rest = wholeInt16(whole - minutes.value() * 60.0);
        text = twoDigits(minutes) + ":" + twoDigits(rest);
    });
    return text;
}

}  // namespace mervane
