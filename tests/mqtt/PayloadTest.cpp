/*
 * Checks how MQTT payload text becomes a Variant and how a Variant becomes text again. Decoding is
 * fed single numbers, flat arrays and malformed text; encoding is compared with literal text, with
 * the JSON library's output and with what decoding gives back. Both directions take the same
 * Place, so that a caught Failure can be searched for the topic it concerns. Case tables and
 * arrays are local to their tests, which therefore share nothing but constants and can run in any
 * order.
 */
#include "backends/mqtt/Payload.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <vector>

#include "backends/mqtt/BadPayloads.h"
#include "backends/mqtt/MqttErrors.h"
#include "base/Failure.h"

namespace mervane::mqtt {
namespace {

const std::string Topic = "mervane/Alpha_Orvi_1/Data_ToPlc";
const std::string Broker = "tcp://127.0.0.1:1883";
// Must stay below Topic and Broker: objects at namespace scope are initialized in the order of
// their definitions, and this one reads both strings.
const PayloadPlace Place{Topic, Broker};

// A whole number is tried as 16 bits, then 32, then becomes a double. Its value decides, not its
// spelling: 1e3 gives an int16 of 1000, while 1e10 is whole but beyond 32 bits and stays a double.
TEST(PayloadTest, NumbersTakeTheNarrowestTypeThatHoldsThem) {
    struct Case {
        const char* payload;
        Variant value;
    };
    // The int32 minimum is spelled -2147483647 - 1 because 2147483648 alone is too large for an
    // int literal.
    const Case cases[] = {
        {"0", std::int16_t{0}},
        {"-32768", std::int16_t{-32768}},
        {"32767", std::int16_t{32767}},
        {"32768", std::int32_t{32768}},
        {"-32769", std::int32_t{-32769}},
        {"2147483647", std::int32_t{2147483647}},
        {"-2147483648", std::int32_t{-2147483647 - 1}},
        {"2147483648", 2147483648.0},
        {"18446744073709551615", 18446744073709551615.0},
        {"7.0", std::int16_t{7}},
        {"1e3", std::int16_t{1000}},
        {"-0.0", std::int16_t{0}},
        {"1e5", std::int32_t{100000}},
        {"1e10", 1e10},
        {"2.5", 2.5},
        {" 3 ", std::int16_t{3}},
    };
    for (const auto& [payload, value] : cases) {
        EXPECT_EQ(decodePayload(payload, Place), value) << payload;
    }
}

// Elements are not widened to a common type: 40000 needs 32 bits, yet the 7 beside it stays an
// int16.
TEST(PayloadTest, ArraysOfNumbersTypeEachElementByTheSameRule) {
    struct Case {
        const char* payload;
        std::vector<Variant> elements;
    };
    // The rows of 18 and 19 digits expect the same double, since neighbouring doubles just below
    // 1e18 are 128 apart and 999999999999999999 rounds to 1e18. They differ in the path taken, not
    // in the result.
    const Case cases[] = {
        {"[ 1 , -2 ]", {std::int16_t{1}, std::int16_t{-2}}},
        {"\n[-0]\t", {std::int16_t{0}}},
        {"[40000,-40000,7]", {std::int32_t{40000}, std::int32_t{-40000}, std::int16_t{7}}},
        {"[32767,32768,-32768,-32769]",
         {std::int16_t{32767}, std::int32_t{32768}, std::int16_t{-32768}, std::int32_t{-32769}}},
        {"[2147483647,-2147483648,2147483648]",
         {std::int32_t{2147483647}, std::int32_t{-2147483647 - 1}, 2147483648.0}},
        // The longest integers read without the JSON parser, and the first ones left to it.
        {"[999999999999999999,-999999999999999999]", {999999999999999999.0, -999999999999999999.0}},
        {"[1000000000000000000,-1000000000000000000]", {1e18, -1e18}},
        {"[9223372036854775807]", {9223372036854775807.0}},
        {"[99999999999999999999]", {1e20}},
        {"[1.5,2e0,-3]", {1.5, std::int16_t{2}, std::int16_t{-3}}},
    };
    for (const auto& [payload, elements] : cases) {
        const Variant block = decodePayload(payload, Place);
        // Stops the test here on a scalar, before array() is called on it below.
        ASSERT_TRUE(block.isArray()) << payload;
        EXPECT_EQ(block.array().lowerBound(), 0) << payload;
        EXPECT_EQ(block.array().elements(), elements) << payload;
    }
}

TEST(PayloadTest, AnythingButANumberOrAFlatArrayOfNumbersIsATypeMismatchNamingTheTopic) {
    // An empty array is refused like malformed text, so a decoded block has at least one element.
    // 1e400 is well-formed JSON but exceeds the range of a double, alone or in an array.
    for (const char* payload :
         {"",      "x",       "{}",        "\"1\"",  "null",  "true",   "[]",     "[ ]",
          "[[1]]", "[1,[2]]", "[1,\"a\"]", "[null]", "1 2",   "[1,",    "1e400",  "[01]",
          "[-]",   "[1,,2]",  "[1,]",      "[,1]",   "[1 2]", "[-01]",  "[1]]",   "[[1]",
          "[+1]",  "[1",      "[1]x",      "01",     "-",     "[0x10]", "[1e400]"}) {
        try {
            decodePayload(payload, Place);
            ADD_FAILURE() << payload;
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.number(), mervane::error::TypeMismatch) << payload;
            EXPECT_NE(failure.description().find(Topic), std::string::npos) << payload;
            EXPECT_NE(failure.description().find(Broker), std::string::npos) << payload;
        }
    }
}

TEST(PayloadTest, EncodedValuesDecodeToTheSameNumbers) {
    // The two numbers are the lower and upper bound, both inclusive, so 0 and 2 give three
    // elements.
    Array mixed(VarType::Any, 0, 2);
    mixed.set(0, std::int16_t{-5});
    mixed.set(1, std::int32_t{100000});
    mixed.set(2, 0.25);
    EXPECT_EQ(encodePayload(mixed, Place), "[-5,100000,0.25]");
    EXPECT_EQ(decodePayload(encodePayload(mixed, Place), Place), Variant(mixed));
    // JSON carries no bounds, so a block starting at 1 would come back starting at 0; it is
    // compared as text alone. Element 2 is never set and is written as the int16 default, 0.
    Array shifted(VarType::Int16, 1, 2);
    shifted.set(1, std::int16_t{4});
    EXPECT_EQ(encodePayload(shifted, Place), "[4,0]");
    // A block of integers is written as the JSON writer writes it, at both ends of the range.
    Array integers(VarType::Any, 0, 3);
    integers.set(0, std::int32_t{-2147483647 - 1});
    integers.set(1, std::int32_t{2147483647});
    integers.set(2, std::int16_t{-32768});
    integers.set(3, std::int16_t{0});
    EXPECT_EQ(encodePayload(integers, Place),
              nlohmann::json({-2147483647 - 1, 2147483647, -32768, 0}).dump());
    Array single(VarType::Int16, 0, 0);
    // A block of one element keeps its brackets, otherwise it would decode as a plain number.
    EXPECT_EQ(encodePayload(single, Place), "[0]");
}

TEST(PayloadTest, ValuesWithoutAJsonFormFailBeforeEncoding) {
    // JSON could spell this value, but decoding refuses true as well, so both directions agree.
    EXPECT_THROW(encodePayload(true, Place), Failure);
    EXPECT_THROW(encodePayload(Variant(), Place), Failure);
    try {
        // HUGE_VAL is infinity on IEEE platforms, and JSON has no notation for it.
        encodePayload(-HUGE_VAL, Place);
        ADD_FAILURE();
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.number(), error::NotRepresentable);
        EXPECT_NE(failure.description().find(Topic), std::string::npos);
    }
}

// The two limits meet at 4096 elements, where 4096 * 16 = 65536; one element more gives 65552.
TEST(PayloadTest, TheBoundIs64KiBOr16BytesAnElementOfTheLargestBlock) {
    EXPECT_EQ(payloadBound(0), 65536u);
    EXPECT_EQ(payloadBound(4096), 65536u);
    EXPECT_EQ(payloadBound(4097), 65552u);
    EXPECT_EQ(payloadBound(100000), 1600000u);

    const std::string block = "[1,2,3]";
    // The bound is inclusive: 7 bytes pass a bound of 7.
    EXPECT_EQ(decodeBoundedPayload(block, Place, block.size()).array().size(), 3u);
    // Beyond the bound even a valid block is refused, without being parsed.
    for (const std::string& payload : {block, std::string("[1,") + std::string(10, ' ')}) {
        try {
            decodeBoundedPayload(payload, Place, 6);
            ADD_FAILURE() << payload;
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.number(), mervane::error::TypeMismatch);
            EXPECT_NE(failure.description().find(std::to_string(payload.size()) +
                                                 " bytes is longer than the bound of 6 bytes"),
                      std::string::npos)
                << failure.description();
            EXPECT_NE(failure.description().find(Topic), std::string::npos);
        }
    }
}

// The 40 bytes are counted before escaping, so an excerpt can be longer than 40 characters: 39
// letters and one \x01 byte give 43.
TEST(PayloadTest, AnExcerptShowsTheFirst40BytesWithEveryUnprintableByteEscaped) {
    struct Case {
        std::string payload;
        std::string excerpt;
    };
    // The explicit length 5 keeps the leading NUL, which would otherwise end the string at once.
    // Backslash and quote are printable and stay unescaped. "\x01" and "b" are separate literals
    // because b is a hex digit and would join the escape.
    const Case cases[] = {
        {"[1, 2]", "[1, 2]"},
        {" ~\\\"", " ~\\\""},
        {std::string("\0\x1f\x7f\x80\xff", 5), "\\x00\\x1F\\x7F\\x80\\xFF"},
        {"\r\n\t", "\\x0D\\x0A\\x09"},
        {std::string(40, 'a') + "TAIL", std::string(40, 'a')},
        {std::string(39, 'a') + "\x01" + "b", std::string(39, 'a') + "\\x01"},
        {"", ""},
    };
    for (const auto& [payload, excerpt] : cases) {
        EXPECT_EQ(payloadExcerpt(payload), excerpt);
    }
}

}  // namespace
}  // namespace mervane::mqtt
