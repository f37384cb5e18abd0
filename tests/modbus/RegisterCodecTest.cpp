/*
 * Checks how registers turn into a tag's values and back, against words and results written out by
 * hand. One test decodes four words as Int16 and as Int32 in both word orders and encodes the
 * result again; the other hands over too few words and compares the exception's text. tagOf builds
 * the tag that tells the codec how many elements of which type to expect.
 */
#include "backends/modbus/RegisterCodec.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "base/Failure.h"

namespace mervane::modbus {
namespace {

plant::Tag tagOf(int count, plant::TagType type) {
    plant::Tag tag;
    tag.name = "Ch1.block";
    tag.count = count;
    tag.type = type;
    return tag;
}

TEST(RegisterCodecTest, RegistersDecodeToTheTagsTypeAndEncodeBack) {
    using plant::TagType;
    using plant::WordOrder;
    // Read as Int16 these are 1, -2, -32768 and 32767, so both signs and both ends of the range
    // are covered.
    const std::vector<std::uint16_t> words = {0x0001, 0xFFFE, 0x8000, 0x7FFF};
    struct Case {
        plant::Tag tag;
        WordOrder order;
        Variant value;
    };
    Array int16s(VarType::Int16, 0, 3);
    for (const auto& [k, element] : {std::pair{0, 1}, {1, -2}, {2, -32768}, {3, 32767}}) {
        int16s.set(k, std::int16_t(element));
    }
    Array highFirst(VarType::Int32, 0, 1);
    // With the high word first, 0x0001 is the upper half and 0xFFFE the lower, which gives 131070.
    highFirst.set(0, std::int32_t{0x0001FFFE});
    highFirst.set(1, std::int32_t{-2147450881});  // 0x80007FFF
    Array lowFirst(VarType::Int32, 0, 1);
    // The same two words with the low one first: 0xFFFE becomes the upper half and makes the value
    // negative.
    lowFirst.set(0, std::int32_t{-131071});  // 0xFFFE0001
    lowFirst.set(1, std::int32_t{0x7FFF8000});
    const Case cases[] = {
        {tagOf(4, TagType::Int16), WordOrder::HighFirst, int16s},
        {tagOf(2, TagType::Int32), WordOrder::HighFirst, highFirst},
        {tagOf(2, TagType::Int32), WordOrder::LowFirst, lowFirst},
    };
    for (const auto& [tag, order, value] : cases) {
        const Variant decoded = decode(tag, order, words);
        EXPECT_EQ(decoded, value) << tag.count;
        EXPECT_EQ(encode(tag, order, decoded), words) << tag.count;
    }
    // A count of 1 gives a plain value rather than an array of one, and the words beyond the tag
    // are ignored.
    EXPECT_EQ(decode(tagOf(1, TagType::Int16), WordOrder::HighFirst, words),
              Variant(std::int16_t{1}));
    EXPECT_EQ(decode(tagOf(1, TagType::Int32), WordOrder::LowFirst, words),
              Variant(std::int32_t{-131071}));
}

TEST(RegisterCodecTest, TooFewRegistersNameTheFirstOneMissing) {
    const std::vector<std::uint16_t> words = {1, 2, 3};
    struct Case {
        plant::Tag tag;
        const char* message;
    };
    // Registers count from 0, so three words are registers 0 to 2 and 3 is the first one missing.
    // Three Int32 need six registers, yet the message still names 3, not the last one needed.
    const Case cases[] = {
        {tagOf(4, plant::TagType::Int16), "register 3 of 3"},
        {tagOf(2, plant::TagType::Int32), "register 3 of 3"},
        {tagOf(3, plant::TagType::Int32), "register 3 of 3"},
    };
    for (const auto& [tag, message] : cases) {
        try {
            decode(tag, plant::WordOrder::HighFirst, words);
            ADD_FAILURE() << tag.count;
        } catch (const std::out_of_range& failure) {
            EXPECT_STREQ(failure.what(), message) << tag.count;
        }
    }
    EXPECT_EQ(
        decode(tagOf(3, plant::TagType::Int16), plant::WordOrder::HighFirst, words).array().size(),
        3u);
}

}  // namespace
}  // namespace mervane::modbus
