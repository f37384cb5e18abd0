// MQTT block and status payloads: a payload decodes to a number or an array of numbers, or fails
// as a type mismatch; what it decodes to encodes and decodes again to the very same value, and
// that encoding is its own fixed point. A payload beyond its bound fails before it is parsed,
// and the excerpt a report shows of it holds printable bytes only.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzCheck.h"
#include "backends/mqtt/BadPayloads.h"
#include "backends/mqtt/Payload.h"
#include "base/Failure.h"

namespace {

using mervane::Failure;
using mervane::Variant;
using mervane::fuzz::check;

const std::string Topic = "mervane/Alpha_Orvi_1/Data_ToPlc";
const std::string Broker = "tcp://127.0.0.1:1883";
const mervane::mqtt::PayloadPlace Place{Topic, Broker};

bool isNumber(const Variant& value) {
    return value.type() == mervane::VarType::Int16 || value.type() == mervane::VarType::Int32 ||
           value.type() == mervane::VarType::Double;
}

void checkExcerpt(const std::string& payload) {
    const std::string excerpt = mervane::mqtt::payloadExcerpt(payload);
    check(excerpt.size() <= 4 * 40, "the excerpt shows 40 bytes at most");
    for (const char c : excerpt) {
        check(c >= 0x20 && c <= 0x7e, "the excerpt is printable");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string payload(reinterpret_cast<const char*>(data), size);
    checkExcerpt(payload);
    if (size > 0) {
        try {
            mervane::mqtt::decodeBoundedPayload(payload, Place, size - 1);
            check(false, "a payload beyond its bound is refused");
        } catch (const Failure& failure) {
            check(failure.description().find("longer than the bound") != std::string::npos,
                  "a payload beyond its bound is refused for its size");
        }
    }
    Variant value;
    try {
        value = mervane::mqtt::decodeBoundedPayload(payload, Place, size);
    } catch (const Failure& failure) {
        check(failure.number() == mervane::error::TypeMismatch, "a bad payload is a type mismatch");
        check(failure.description().find(Topic) != std::string::npos,
              "the failure names the topic");
        return 0;
    }
    if (value.isArray()) {
        check(value.array().size() > 0, "an array holds elements");
        check(value.array().lowerBound() == 0, "an array starts at 0");
        for (const auto& element : value.array().elements()) {
            check(isNumber(element), "every element is a number");
        }
    } else {
        check(isNumber(value), "a scalar is a number");
    }
    std::string encoded;
    try {
        encoded = mervane::mqtt::encodePayload(value, Place);
    } catch (const Failure&) {
        check(false, "a decoded value encodes");
    }
    const Variant again = mervane::mqtt::decodePayload(encoded, Place);
    check(again == value, "decode, encode and decode agree");
    check(mervane::mqtt::encodePayload(again, Place) == encoded, "the encoding is a fixed point");
    return 0;
}
