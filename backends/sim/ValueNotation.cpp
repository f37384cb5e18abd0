/*
 * Turns a `Variant` into one line of text and back. `valueText` and `arrayText` call each other to
 * print nested arrays, and `Parser` walks the text once from left to right, its methods mirroring
 * that recursion. Both directions share the table `ScalarTags`, and `quoted` writes just the
 * escapes that `Parser::text` undoes. A text that cannot be read ends in a `NotationError`, thrown
 * from the one place that builds the message.
 */
#include "backends/sim/ValueNotation.h"

#include "base/NumberText.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>

namespace mervane::sim {
namespace {

// Keeps a typing error such as i16[9999999999] from asking for gigabytes.
constexpr long long MaxArrayElements = 1 << 20;
// How deep arrays stand inside variant arrays: reading each level takes stack, and a value
// deeper than this is a typing error.
constexpr int MaxArrayNesting = 32;

// One row of the table used in both directions. A type added to it also needs a case in
// `scalarText` and in `Parser::scalar`, whose default branches treat what is left as a date.
struct TypeTag {
    std::string_view tag;
    VarType type;
};

// Element types that have a tag of their own; arrays of any other element type print as
// variant arrays.
constexpr TypeTag ScalarTags[] = {
    {"i16", VarType::Int16}, {"i32", VarType::Int32},  {"f64", VarType::Double},
    {"bool", VarType::Bool}, {"str", VarType::String}, {"date", VarType::Date},
};

// Yields nothing for "var" too, which `Parser::array` therefore checks by itself.
std::optional<VarType> scalarTypeOf(std::string_view tag) {
    for (const auto& entry : ScalarTags) {
        if (entry.tag == tag) {
            return entry.type;
        }
    }
    return std::nullopt;
}

std::string_view tagOf(VarType type) {
    for (const auto& entry : ScalarTags) {
        if (entry.type == type) {
            return entry.tag;
        }
    }
    return "var";
}

// The text of a value of a type that has a tag, without the tag.
std::string scalarText(const Variant& value) {
    // Call it only for a type listed in `ScalarTags`: the default branch takes the value as a date
    // without checking.
    switch (value.type()) {
        case VarType::Int16:
            return std::to_string(value.toInt16().value());
        case VarType::Int32:
            return std::to_string(value.toInt32());
        case VarType::Double:
            return exactNumberText(value.toDouble());
        case VarType::Bool:
            return value.toBool() ? "true" : "false";
        case VarType::String:
            return quoted(value.toString());
        default:
            return exactNumberText(value.toDate().days());
    }
}

// Four elements from 0 give "4", and from 1 they give "1..4". An empty array from 0 gives "0",
// which `bounds` reads as 0 to -1.
std::string boundsText(const Array& array) {
    if (array.lowerBound() == 0) {
        return std::to_string(array.size());
    }
    return std::to_string(array.lowerBound()) + ".." + std::to_string(array.upperBound());
}

// Trailing elements equal to the type's zero are left out, since the bounds already tell the size:
// 5, 0, 7, 0 as Int16 gives `i16[4]:5,0,7`. A zero between other elements must be printed to keep
// the later ones in position.
std::string arrayText(const Array& array) {
    const bool fixedType = scalarTypeOf(tagOf(array.elementType())).has_value();
    const Variant zero = zeroOf(array.elementType());
    const auto& elements = array.elements();
    std::size_t listed = elements.size();
    while (listed > 0 && elements[listed - 1] == zero) {
        --listed;
    }
    std::string text = std::string(tagOf(array.elementType())) + "[" + boundsText(array) + "]:";
    for (std::size_t k = 0; k < listed; ++k) {
        if (k > 0) {
            text += ',';
        }
        const Variant& element = elements[k];
        // The array's tag already names the type of its elements, so they go without one; in a
        // variant array each element carries its own.
        if (fixedType) {
            text += scalarText(element);
        } else if (element.isArray()) {
            // The parentheses keep the inner commas apart from the outer ones, as in
            // `var[2]:(i16[2]:1,2),i32:3`.
            text.append("(").append(valueText(element)).append(")");
        } else {
            text += valueText(element);
        }
    }
    return text;
}

// Reads one value from the front of a text; each method consumes what it has read.
class Parser {
  public:
    // Only a view is kept, so the text must outlive the parser.
    explicit Parser(std::string_view text) : text_(text) {}

    Variant whole() {
        Variant value = this->value(false);
        if (!atEnd()) {
            fail("unexpected text");
        }
        return value;
    }

  private:
    // `nested`: an element of a variant array, where an array stands in parentheses.
    Variant value(bool nested) {
        if (nested && peek('(')) {
            // The outermost array is not counted, so 31 levels of parentheses pass and the 32nd
            // fails, which makes 32 arrays in all. A failure need not restore the count, because
            // the exception ends the parse.
            if (++innerArrays_ >= MaxArrayNesting) {
                fail("arrays nested deeper than " + std::to_string(MaxArrayNesting));
            }
            ++position_;
            Variant inner = value(false);
            expect(')');
            --innerArrays_;
            return inner;
        }
        // A number without a tag is an Int32: `-5` reads the same as `i32:-5`.
        if (!atEnd() && (text_[position_] == '-' || isDigit(text_[position_]))) {
            return static_cast<std::int32_t>(whole(std::numeric_limits<std::int32_t>::min(),
                                                   std::numeric_limits<std::int32_t>::max()));
        }
        const std::string_view tag = word();
        if (tag == "empty") {
            return Variant();
        }
        if (peek('[')) {
            if (nested) {
                fail("an array inside a variant array stands in parentheses");
            }
            return array(tag);
        }
        const auto type = scalarTypeOf(tag);
        if (!type) {
            fail("unknown kind of value");
        }
        expect(':');
        return scalar(*type);
    }

    Variant scalar(VarType type) {
        switch (type) {
            case VarType::Int16:
                return Int16(static_cast<std::int16_t>(whole(-32768, 32767)));
            case VarType::Int32:
                return static_cast<std::int32_t>(whole(std::numeric_limits<std::int32_t>::min(),
                                                       std::numeric_limits<std::int32_t>::max()));
            case VarType::Double:
                return number();
            case VarType::Bool:
                return boolean();
            case VarType::String:
                return text();
            default:
                return DateTime(number());
        }
    }

    Variant array(std::string_view tag) {
        const auto scalarType = scalarTypeOf(tag);
        if (!scalarType && tag != "var") {
            fail("unknown kind of array");
        }
        expect('[');
        const auto [lower, upper] = bounds();
        expect(']');
        expect(':');
        Array result(scalarType.value_or(VarType::Any), lower, upper);
        // The list may be empty, as in `i16[3]:`, at the end of the text or before the parenthesis
        // that closes an inner array. Elements not listed stay as the `Array` constructor made
        // them.
        if (atEnd() || peek(')')) {
            return result;
        }
        // The index is wider than the bounds, so stepping past an upper bound of 2147483647 does
        // not overflow. In an empty array `upper` is `lower - 1`, and the first element listed
        // already fails.
        for (long long index = lower;; ++index) {
            if (index > upper) {
                fail("more elements than the bounds hold");
            }
            result.set(index, scalarType ? scalar(*scalarType) : value(true));
            if (!peek(',')) {
                break;
            }
            ++position_;
        }
        return result;
    }

    // Reads either a count or a pair: "4" gives 0 to 3, and "-2..1" gives -2 to 1, also four
    // elements. The arithmetic is done in `long long`, so even the widest pair of 32-bit bounds is
    // measured without overflow before it is refused.
    std::pair<std::int32_t, std::int32_t> bounds() {
        constexpr long long lowest = std::numeric_limits<std::int32_t>::min();
        constexpr long long highest = std::numeric_limits<std::int32_t>::max();
        const long long first = whole(lowest, highest);
        long long lower = 0;
        long long upper = first - 1;
        if (text_.substr(position_, 2) == "..") {
            position_ += 2;
            lower = first;
            upper = whole(lowest, highest);
        } else if (first < 0) {
            fail("an element count cannot be negative");
        }
        // An upper bound just one below the lower is an empty array: "5..4" passes, "5..3" fails.
        if (upper < lower - 1) {
            fail("the upper bound lies below the lower one");
        }
        if (upper - lower + 1 > MaxArrayElements) {
            fail("too many elements");
        }
        return {static_cast<std::int32_t>(lower), static_cast<std::int32_t>(upper)};
    }

    // Finds the end of the digits first and then requires `from_chars` to use exactly that
    // stretch, so a lone "-" or no digit at all fails. On failure the position goes back to the
    // start, so that the message points at the number and not behind it.
    long long whole(long long lowest, long long highest) {
        const std::size_t start = position_;
        if (peek('-')) {
            ++position_;
        }
        while (!atEnd() && isDigit(text_[position_])) {
            ++position_;
        }
        long long value = 0;
        const char* first = text_.data() + start;
        const char* last = text_.data() + position_;
        const auto result = std::from_chars(first, last, value);
        if (result.ec != std::errc() || result.ptr != last) {
            position_ = start;
            fail("a whole number expected");
        }
        if (value < lowest || value > highest) {
            position_ = start;
            fail("number out of range");
        }
        return value;
    }

    // Takes everything up to a comma, a closing parenthesis or the end, and all of it must form
    // the number: "1.5e3" passes, while "1.5x" or a blank in front fails.
    double number() {
        const std::size_t start = position_;
        while (!atEnd() && text_[position_] != ',' && text_[position_] != ')') {
            ++position_;
        }
        double value = 0.0;
        const char* first = text_.data() + start;
        const char* last = text_.data() + position_;
        const auto result = std::from_chars(first, last, value);
        if (first == last || result.ec != std::errc() || result.ptr != last) {
            position_ = start;
            fail("a number expected");
        }
        return value;
    }

    bool boolean() {
        const std::string_view name = word();
        if (name != "true" && name != "false") {
            fail("true or false expected");
        }
        return name == "true";
    }

    std::string text() {
        expect('"');
        std::string result;
        while (!atEnd()) {
            const char c = text_[position_++];
            if (c == '"') {
                return result;
            }
            // A backslash is an escape only before a quote or another backslash; elsewhere it
            // stands for itself, so `"a\b"` keeps its backslash.
            if (c == '\\' && !atEnd() && (peek('"') || peek('\\'))) {
                result += text_[position_++];
            } else {
                result += c;
            }
        }
        fail("a closing quote expected");
    }

    // May return an empty word when no lower-case letter or digit follows; the callers reject it
    // as they do an unknown one.
    std::string_view word() {
        const std::size_t start = position_;
        while (!atEnd() && (isLetter(text_[position_]) || isDigit(text_[position_]))) {
            ++position_;
        }
        return text_.substr(start, position_ - start);
    }

    static bool isDigit(char c) { return c >= '0' && c <= '9'; }
    static bool isLetter(char c) { return c >= 'a' && c <= 'z'; }
    bool atEnd() const { return position_ >= text_.size(); }
    bool peek(char c) const { return !atEnd() && text_[position_] == c; }

    void expect(char c) {
        if (!peek(c)) {
            fail(std::string("'") + c + "' expected");
        }
        ++position_;
    }

    // The message names the text, its start only when it is long (a runaway line can hold
    // megabytes), and the place of the fault.
    [[noreturn]] void fail(const std::string& what) const {
        constexpr std::size_t LongestShown = 60;
        const std::string shown = text_.size() <= LongestShown
                                      ? std::string(text_)
                                      : std::string(text_.substr(0, LongestShown)) + "...";
        throw NotationError("no value: " + shown + ": " + what + " at position " +
                            std::to_string(position_ + 1));
    }

    std::string_view text_;
    std::size_t position_ = 0;
    // The arrays in parentheses around the position.
    int innerArrays_ = 0;
};

}  // namespace

std::string valueText(const Variant& value) {
    switch (value.type()) {
        case VarType::Empty:
            return "empty";
        case VarType::Array:
            return arrayText(value.array());
        default:
            return std::string(tagOf(value.type())) + ":" + scalarText(value);
    }
}

Variant parseValue(std::string_view text) {
    return Parser(text).whole();
}

std::string quoted(std::string_view text) {
    std::string result = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A backslash is doubled only where `Parser::text` would take it for an escape: before a
        // quote, before another backslash, or at the end, where the closing quote follows. So
        // `a\b` stays as it is, while `a\` becomes `"a\\"`.
        const bool readAsEscape =
            c == '\\' && (i + 1 == text.size() || text[i + 1] == '"' || text[i + 1] == '\\');
        if (c == '"' || readAsEscape) {
            result += '\\';
        }
        result += c;
    }
    return result + "\"";
}

}  // namespace mervane::sim
