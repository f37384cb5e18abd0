#include "base/Variant.h"

#include "base/ElementBuffers.h"
#include "base/TextTools.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace mervane {
namespace {

// The largest double as its 15-digit text reads: a text up to this size stands for the largest
// double, so that the text of every double converts back.
constexpr long double LargestDoubleText = 1.79769313486232e308L;

// A number written as text: optional blanks, an optional sign, digits with an optional decimal
// point and exponent. Anything else is a type mismatch; a number beyond the range of a double
// (either way) is an overflow.
double numberFromText(const std::string& text) {
    // Only spaces and tabs are trimmed, so a text that ends in a line break is a type mismatch.
    std::string_view number = trimmed(text);
    // One sign at most; the number parser takes a minus sign, but no plus sign.
    const bool plus = number.starts_with('+');
    if (plus) {
        number.remove_prefix(1);
    }
    // The digits must start at once: the number parser would also take "inf" and "nan".
    const std::size_t digits = !plus && number.starts_with('-') ? 1 : 0;
    // A second sign fails this test: in "+-5" the plus is gone and the minus is no digit. A lone
    // "." passes it, but the parser takes nothing of it, so ptr stays short of the end.
    const bool startsWithDigits =
        digits < number.size() &&
        (std::isdigit(static_cast<unsigned char>(number[digits])) || number[digits] == '.');
    double value = 0.0;
    const char* end = number.data() + number.size();
    const auto result = std::from_chars(number.data(), end, value);
    // For a number out of range ptr still moves past its digits, so "1e400" goes on to the
    // overflow test, while "1e400x" and "0x10" stop here.
    if (!startsWithDigits || result.ptr != end) {
        throw Failure::typeMismatch();
    }
    if (result.ec == std::errc::result_out_of_range) {
        // Too large or too small for a double; only a text up to the 15-digit text of the
        // largest double stands for it.
        long double wide = 0.0L;
        // The error code is the same for both ends of the range, so the text is read again with a
        // wider type. "1.79769313486232e308" lies just above the largest double and is accepted;
        // "1e400" exceeds the limit and "1e-400" is below 1.
        const bool upToLargest = std::from_chars(number.data(), end, wide).ec == std::errc() &&
                                 std::fabs(wide) >= 1.0L && std::fabs(wide) <= LargestDoubleText;
        if (!upToLargest) {
            throw Failure::overflow();
        }
        return std::signbit(wide) ? std::numeric_limits<double>::lowest()
                                  : std::numeric_limits<double>::max();
    }
    if (result.ec != std::errc()) {
        throw Failure::typeMismatch();
    }
    return value;
}

// Rounds half to even, as the platform's integer conversions do, and checks the range.
long long roundedWhole(double value, long long lowest, long long highest) {
    // NaN compares false with both bounds, so it would slip through the range check below into a
    // cast that is undefined for it.
    if (std::isnan(value)) {
        throw Failure::overflow();
    }
    const double rounded = std::nearbyint(value);  // default rounding mode: half to even
    // The check comes after rounding: for a highest of 32767, 32767.4 becomes 32767 and fits,
    // while 32767.5 becomes 32768 and overflows. The 16-bit and 32-bit bounds used here are exact
    // as doubles.
    if (rounded < static_cast<double>(lowest) || rounded > static_cast<double>(highest)) {
        throw Failure::overflow();
    }
    return static_cast<long long>(rounded);
}

// A double as the platform writes it: at most 15 significant digits, an exponent only for
// very large or very small values (100000, 0.3, 1e+15).
std::string platformText(double value) {
    // The longest finite result, such as -1.23456789012345e-308, has 22 characters, so 32 leave
    // room for the terminator.
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.15g", value);
    return buffer;
}

}  // namespace

// The names differ from the enumerators for some kinds: Int16 reads "Integer" and Int32 "Long".
// The return after the switch serves a value that is none of the enumerators.
const char* typeName(VarType type) {
    switch (type) {
        case VarType::Empty:
            return "Empty";
        case VarType::Int16:
            return "Integer";
        case VarType::Int32:
            return "Long";
        case VarType::Double:
            return "Double";
        case VarType::Bool:
            return "Boolean";
        case VarType::String:
            return "String";
        case VarType::Date:
            return "Date";
        case VarType::Array:
            return "Array";
        case VarType::Any:
            return "Variant";
    }
    return "Unknown";
}

static_assert(sizeof(Variant) <= 16, "a block's elements are Variants: keep them small");

namespace {

// The text of a text value; a value moved from reads as the empty text, as a moved-from string.
template <typename Box>
const std::string& textIn(const Box& box) {
    // Static because callers receive a reference, which must outlive this call.
    static const std::string none;
    return box.content ? *box.content : none;
}

}  // namespace

Variant::Variant() = default;
Variant::Variant(Int16 value) : value_(value) {}
// Wrapped in Int16, so that a plain 16-bit number is stored as the same kind as an Int16.
Variant::Variant(std::int16_t value) : value_(Int16(value)) {}
Variant::Variant(std::int32_t value) : value_(value) {}
Variant::Variant(double value) : value_(value) {}
Variant::Variant(bool value) : value_(value) {}
Variant::Variant(std::string value) : value_(Box<std::string>(std::move(value))) {}
// Without this overload a string literal would become a bool, because the built-in conversion from
// pointer to bool is preferred to one through std::string. The pointer must not be null.
Variant::Variant(const char* value) : value_(Box<std::string>(std::string(value))) {}
Variant::Variant(DateTime value) : value_(value) {}
Variant::Variant(Array value) : value_(Box<Array>(std::move(value))) {}

// The common step of the conversions between kinds: true counts as -1, an empty value as 0, a date
// as its days, and text is parsed. An array has no number and fails.
double Variant::toDouble() const {
    switch (type()) {
        case VarType::Empty:
            return 0.0;
        case VarType::Int16:
            return std::get<Int16>(value_).value();
        case VarType::Int32:
            return std::get<std::int32_t>(value_);
        case VarType::Double:
            return std::get<double>(value_);
        case VarType::Bool:
            return std::get<bool>(value_) ? -1.0 : 0.0;
        case VarType::String:
            return numberFromText(textIn(std::get<Box<std::string>>(value_)));
        case VarType::Date:
            return std::get<DateTime>(value_).days();
        default:
            throw Failure::typeMismatch();
    }
}

Int16 Variant::toInt16() const {
    if (const auto* value = std::get_if<Int16>(&value_)) {
        return *value;
    }
    // Every other kind goes through a double: a 32-bit 40000 overflows, the text "2.5" gives 2 and
    // true gives -1.
    return Int16(static_cast<std::int16_t>(roundedWhole(toDouble(), -32768, 32767)));
}

std::int32_t Variant::toInt32() const {
    if (const auto* value = std::get_if<std::int32_t>(&value_)) {
        return *value;
    }
    return static_cast<std::int32_t>(roundedWhole(toDouble(),
                                                  std::numeric_limits<std::int32_t>::min(),
                                                  std::numeric_limits<std::int32_t>::max()));
}

bool Variant::toBool() const {
    if (const auto* value = std::get_if<bool>(&value_)) {
        return *value;
    }
    if (const auto* text = std::get_if<Box<std::string>>(&value_)) {
        // The words are tried before the number, in any letter case and with blanks around them.
        // Other text must be numeric: "0" gives false, "-3" true, and "yes" fails with a type
        // mismatch.
        const std::string_view word = trimmed(textIn(*text));
        if (equalsIgnoringCase(word, "true")) {
            return true;
        }
        if (equalsIgnoringCase(word, "false")) {
            return false;
        }
    }
    // Nothing is rounded first, so 0.4 is true although toInt16() makes it 0.
    return toDouble() != 0.0;
}

std::string Variant::toString() const {
    switch (type()) {
        case VarType::Empty:
            return {};
        case VarType::Int16:
            return std::to_string(std::get<Int16>(value_).value());
        case VarType::Int32:
            return std::to_string(std::get<std::int32_t>(value_));
        case VarType::Double:
            // Fifteen digits may lose the last bits: 0.1 + 0.2 reads "0.3", which converts back to
            // a slightly different double.
            return platformText(std::get<double>(value_));
        case VarType::Bool:
            return std::get<bool>(value_) ? "True" : "False";
        case VarType::String:
            return textIn(std::get<Box<std::string>>(value_));
        case VarType::Date:
            return std::get<DateTime>(value_).text();
        default:
            throw Failure::typeMismatch();
    }
}

DateTime Variant::toDate() const {
    if (const auto* value = std::get_if<DateTime>(&value_)) {
        return *value;
    }
    // Text is read as a number of days, not as a calendar date: "2026-12-25" stops the number
    // parser at the first dash and fails.
    return DateTime(toDouble());
}

// The result of each conversion selects the Variant constructor and so the stored kind. Any keeps
// the value as it is, and Empty drops it without failing, whatever it was.
Variant Variant::convertedTo(VarType target) const {
    switch (target) {
        case VarType::Any:
            return *this;
        case VarType::Empty:
            return Variant();
        case VarType::Int16:
            return toInt16();
        case VarType::Int32:
            return toInt32();
        case VarType::Double:
            return toDouble();
        case VarType::Bool:
            return toBool();
        case VarType::String:
            return toString();
        case VarType::Date:
            return toDate();
        case VarType::Array:
            if (isArray()) {
                return *this;
            }
            throw Failure::typeMismatch();
    }
    throw Failure::typeMismatch();
}

const Array& Variant::array() const {
    const auto* box = std::get_if<Box<Array>>(&value_);
    if (box == nullptr) {
        throw Failure::typeMismatch();
    }
    return *box->content;
}

// Gives the stored array itself, so changes made through the reference change this Variant.
Array& Variant::array() {
    auto* box = std::get_if<Box<Array>>(&value_);
    if (box == nullptr) {
        throw Failure::typeMismatch();
    }
    return *box->content;
}

bool operator==(const Variant& a, const Variant& b) {
    // No conversion takes place: an Int16 of 1 and an Int32 of 1 are unequal.
    if (a.type() != b.type()) {
        return false;
    }
    return a.value_ == b.value_;
}

Variant zeroOf(VarType elementType) {
    switch (elementType) {
        case VarType::Int16:
            return Int16();
        case VarType::Int32:
            return std::int32_t{0};
        case VarType::Double:
            return 0.0;
        case VarType::Bool:
            return false;
        case VarType::String:
            return std::string();
        case VarType::Date:
            return DateTime();
        // Any, Empty and Array elements start out as empty Variants.
        default:
            return Variant();
    }
}

Array::Array(VarType elementType, std::int32_t lowerBound, std::int32_t upperBound)
    : elementType_(elementType), lowerBound_(lowerBound) {
    // An upper bound below the lower one makes an array without elements, which takes no list.
    if (upperBound >= lowerBound) {
        // Counted in long long, because the difference of two 32-bit bounds can leave their range.
        // Bounds 1 to 10 give 10 elements.
        const auto count =
            static_cast<std::size_t>(static_cast<long long>(upperBound) - lowerBound + 1);
        elements_ = ElementBuffers::shared().take(count);
        // Overwrites whatever a reused list still holds, so each element starts at the zero of its
        // type.
        elements_.assign(count, zeroOf(elementType));
    }
}

Array Array::withRoomFor(VarType elementType, std::int32_t lowerBound, std::size_t room) {
    // The bounds 0 and -1 give an empty array whatever the lower bound wanted; working out
    // lowerBound - 1 would overflow for the smallest 32-bit number.
    Array array(elementType, 0, -1);
    array.lowerBound_ = lowerBound;
    array.elements_ = ElementBuffers::shared().take(room);
    // A kept list may still hold values: appending starts at the lower bound.
    array.elements_.clear();
    return array;
}

Array::Array(const Array& other)
    : elementType_(other.elementType_),
      lowerBound_(other.lowerBound_),
      elements_(ElementBuffers::shared().take(other.size())) {
    elements_.assign(other.elements_.begin(), other.elements_.end());
}

Array& Array::operator=(Array&& other) noexcept {
    if (this != &other) {
        // The old list goes back before it is replaced, and while elementType_ still describes its
        // elements. The self-assignment test above keeps an array from giving away the list it is
        // about to keep.
        ElementBuffers::shared().giveBack(elements_, holdsPlainValuesOnly());
        elementType_ = other.elementType_;
        lowerBound_ = other.lowerBound_;
        elements_ = std::move(other.elements_);
    }
    return *this;
}

Array::~Array() {
    ElementBuffers::shared().giveBack(elements_, holdsPlainValuesOnly());
}

// Copies the elements at indexes first to last, both included, to the same indexes here. A false
// result means that nothing was copied; an empty range succeeds even outside the bounds.
bool Array::copiedAsIs(const Array& source, long long first, long long last) {
    if (first > last) {
        return true;
    }
    const auto holds = [first, last](const Array& array) {
        return first >= array.lowerBound_ && last <= array.upperBound();
    };
    if (!holds(*this) || !holds(source)) {
        return false;
    }
    const auto from = source.elements_.begin() + (first - source.lowerBound_);
    const auto count = last - first + 1;
    // The whole range is checked before the first element is written, so a wrong kind near its end
    // leaves this array unchanged. An array of Any takes every kind and skips the check.
    if (elementType_ != VarType::Any &&
        !std::all_of(from, from + count,
                     [this](const Variant& element) { return element.type() == elementType_; })) {
        return false;
    }
    // The same index can lie at different offsets: with lower bounds of 0 in the source and 1
    // here, index 3 goes from offset 3 to offset 2.
    std::copy(from, from + count, elements_.begin() + (first - lowerBound_));
    return true;
}

void Array::failOutOfRange() {
    throw Failure::indexOutOfRange();
}

bool operator==(const Array& a, const Array& b) {
    // Bounds count too: the same three values at 0 to 2 and at 1 to 3 are unequal.
    return a.elementType_ == b.elementType_ && a.lowerBound_ == b.lowerBound_ &&
           a.elements_ == b.elements_;
}

}  // namespace mervane
