#include "backends/mqtt/Payload.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "backends/mqtt/MqttErrors.h"
#include "base/Failure.h"

namespace mervane::mqtt {
namespace {

using Json = nlohmann::json;

constexpr const char* Source = "MqttBackend";

[[noreturn]] void typeMismatch(const PayloadPlace& place, const std::string& what) {
    throw Failure(
        mervane::error::TypeMismatch,
        "Type mismatch: " + what + " on topic " + place.topic + " of broker " + place.broker,
        Source);
}

template <class Number>
bool within(Number value, long long low, long long high) {
    return value >= static_cast<Number>(low) && value <= static_cast<Number>(high);
}

constexpr long long Low16 = std::numeric_limits<std::int16_t>::min();
constexpr long long High16 = std::numeric_limits<std::int16_t>::max();
constexpr long long Low32 = std::numeric_limits<std::int32_t>::min();
constexpr long long High32 = std::numeric_limits<std::int32_t>::max();

// Stores a whole number as the narrowest of int16, int32 and double that holds it.
template <typename Store>
void storeTypedInteger(std::int64_t value, Store&& store) {
    if (within(value, Low16, High16)) {
        store(static_cast<std::int16_t>(value));
    } else if (within(value, Low32, High32)) {
        store(static_cast<std::int32_t>(value));
    } else {
        store(static_cast<double>(value));
    }
}

Variant typedInteger(std::int64_t value) {
    Variant typed;
    storeTypedInteger(value, [&](auto number) { typed = number; });
    return typed;
}

Variant typedNumber(const Json& number) {
    if (number.is_number_unsigned()) {
        const auto value = number.get<std::uint64_t>();
        if (value <= static_cast<std::uint64_t>(High32)) {
            return typedInteger(static_cast<std::int64_t>(value));
        }
        return static_cast<double>(value);
    }
    if (number.is_number_integer()) {
        return typedInteger(number.get<std::int64_t>());
    }
    const auto value = number.get<double>();
    if (std::floor(value) == value && within(value, Low32, High32)) {
        return typedInteger(static_cast<std::int64_t>(value));
    }
    return value;
}

// The longest number the flat array reader takes itself.
constexpr std::ptrdiff_t MostDigitsReadHere = 18;

bool isJsonSpace(char c) {
    // Most bytes are above the blank: one comparison tells them.
    return static_cast<unsigned char>(c) <= ' ' &&
           (c == ' ' || c == '\t' || c == '\n' || c == '\r');
}

// The common payload, a flat array of integers, read without building a document (it is the
// larger part of a block's way from the broker to the control). Nothing for any other payload,
// which the JSON parser then judges by the same rules.
std::optional<Variant> flatIntegerArray(const std::string& payload) {
    const char* at = payload.data();
    const char* const end = at + payload.size();
    const auto skipSpace = [&] {
        while (at < end && isJsonSpace(*at)) {
            ++at;
        }
    };
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    skipSpace();
    if (at == end || *at != '[') {
        return std::nullopt;
    }
    ++at;
    // The numbers are gathered in a list that each thread keeps, so that the blocks of a flood
    // allocate only their arrays.
    thread_local std::vector<std::int64_t> values;
    values.clear();
    while (true) {
        skipSpace();
        const bool negative = at < end && *at == '-';
        if (negative) {
            ++at;
        }
        // JSON allows no leading zeros, no plus sign and no digits-free minus.
        if (at == end || !isDigit(*at) || (*at == '0' && at + 1 < end && isDigit(at[1]))) {
            return std::nullopt;
        }
        // Up to 18 digits fit an int64 whatever they are; a longer number is left to the JSON
        // parser, which takes it as the same integer or as a double.
        const char* const lastDigits =
            end - at > MostDigitsReadHere ? at + MostDigitsReadHere : end;
        std::int64_t magnitude = 0;
        while (at < lastDigits && isDigit(*at)) {
            magnitude = 10 * magnitude + (*at - '0');
            ++at;
        }
        values.push_back(negative ? -magnitude : magnitude);
        // A separator mostly follows at once. A fraction, an exponent or a 19th digit leaves the
        // payload to the JSON parser.
        if (at < end && *at != ',' && *at != ']') {
            if (isDigit(*at) || *at == '.' || *at == 'e' || *at == 'E') {
                return std::nullopt;
            }
            skipSpace();
        }
        if (at < end && *at == ',') {
            ++at;
            continue;
        }
        if (at < end && *at == ']') {
            ++at;
            break;
        }
        return std::nullopt;
    }
    skipSpace();
    if (at != end) {
        return std::nullopt;
    }
    Array elements = Array::withRoomFor(VarType::Any, 0, values.size());
    for (const std::int64_t value : values) {
        storeTypedInteger(value, [&](auto number) { elements.append(number); });
    }
    return elements;
}

// The common block, an array of integers, written without building a document, as the JSON
// writer writes it; nothing for an array with any other element, which the writer then judges.
std::optional<std::string> flatIntegerText(const Array& array) {
    if (array.size() == 0) {
        return std::nullopt;
    }
    // "-2147483648," is the longest element; the digits are written straight into the text.
    constexpr std::size_t LongestElement = 12;
    std::string text(1 + LongestElement * array.size(), '\0');
    text[0] = '[';
    char* at = text.data() + 1;
    char* const end = text.data() + text.size();
    for (const Variant& element : array.elements()) {
        std::int32_t number = 0;
        if (element.type() == VarType::Int16) {
            number = element.toInt16().value();
        } else if (element.type() == VarType::Int32) {
            number = element.toInt32();
        } else {
            return std::nullopt;
        }
        at = std::to_chars(at, end, number).ptr;
        *at++ = ',';
    }
    at[-1] = ']';
    text.resize(static_cast<std::size_t>(at - text.data()));
    return text;
}

Json encodedNumber(const Variant& value, const PayloadPlace& place) {
    switch (value.type()) {
        case VarType::Int16:
            return value.toInt16().value();
        case VarType::Int32:
            return value.toInt32();
        case VarType::Double: {
            const double number = value.toDouble();
            if (!std::isfinite(number)) {
                throw Failure(error::NotRepresentable,
                              "The value " + std::to_string(number) +
                                  " cannot be published as JSON on topic " + place.topic +
                                  " of broker " + place.broker,
                              Source);
            }
            return number;
        }
        default:
            typeMismatch(place, std::string("a value of type ") + typeName(value.type()) +
                                    " cannot be published");
    }
}

}  // namespace

Variant decodePayload(const std::string& payload, const PayloadPlace& place) {
    if (auto block = flatIntegerArray(payload)) {
        return std::move(*block);
    }
    const Json document = Json::parse(payload, nullptr, false);
    if (document.is_discarded()) {
        typeMismatch(place, payload.empty() ? "empty payload" : "payload is not JSON");
    }
    if (document.is_number()) {
        return typedNumber(document);
    }
    if (!document.is_array()) {
        typeMismatch(place, std::string("payload is a JSON ") + document.type_name() +
                                ", not a number or an array of numbers");
    }
    if (document.empty()) {
        typeMismatch(place, "payload is an empty array");
    }
    Array elements(VarType::Any, 0, static_cast<std::int32_t>(document.size()) - 1);
    std::int32_t index = 0;
    for (const auto& element : document) {
        if (!element.is_number()) {
            typeMismatch(place, "element " + std::to_string(index) + " of the payload is a JSON " +
                                    element.type_name() + ", not a number");
        }
        elements.set(index++, typedNumber(element));
    }
    return elements;
}

Variant decodeBoundedPayload(const std::string& payload, const PayloadPlace& place,
                             std::size_t bound) {
    if (payload.size() > bound) {
        typeMismatch(place, "payload of " + std::to_string(payload.size()) +
                                " bytes is longer than the bound of " + std::to_string(bound) +
                                " bytes");
    }
    return decodePayload(payload, place);
}

std::string encodePayload(const Variant& value, const PayloadPlace& place) {
    if (!value.isArray()) {
        return encodedNumber(value, place).dump();
    }
    const Array& array = value.array();
    if (array.size() == 0) {
        typeMismatch(place, "an empty array cannot be published");
    }
    if (std::optional<std::string> block = flatIntegerText(array)) {
        return std::move(*block);
    }
    Json elements = Json::array();
    for (const auto& element : array.elements()) {
        elements.push_back(encodedNumber(element, place));
    }
    return elements.dump();
}

}  // namespace mervane::mqtt
