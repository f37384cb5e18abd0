/*
 * Pins down how a Variant converts between numbers, text, dates and arrays, and how an Array keeps
 * such values within its bounds and element type. A conversion either gives a value or throws a
 * Failure, whose number tells a wrong kind from a value out of range. Storing in an Array with a
 * fixed element type converts in the same way, so a change to the conversions shows in the array
 * tests too. Some array tests first fill and drop other arrays, because element lists are used
 * again and must not show what they held before.
 */
#include "base/Variant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace mervane {
namespace {

// Empty gives the zero of each kind without a failure, unlike the empty text, which is refused as
// a number with TypeMismatch.
TEST(Variant, EmptyConvertsToZeroTextAndFalse) {
    const Variant empty;
    EXPECT_EQ(empty.toInt16(), 0);
    EXPECT_EQ(empty.toInt32(), 0);
    EXPECT_EQ(empty.toDouble(), 0.0);
    EXPECT_EQ(empty.toString(), "");
    EXPECT_FALSE(empty.toBool());
    EXPECT_EQ(empty.toDate(), DateTime());
}

// A conversion's result, or the number of the failure it gives.
struct Conversion {
    const char* what;
    Variant value;
    std::function<Variant(const Variant&)> convert;
    // Without a value here the conversion must fail, with the number in failure.
    std::optional<Variant> expected;
    int failure = 0;
};

// These helpers wrap each result in a Variant, so that one table can hold conversions to different
// types; a Failure passes through them to the test.
Variant int16Of(const Variant& v) {
    return v.toInt16();
}
Variant int32Of(const Variant& v) {
    return v.toInt32();
}
Variant doubleOf(const Variant& v) {
    return v.toDouble();
}
Variant boolOf(const Variant& v) {
    return v.toBool();
}
Variant textOf(const Variant& v) {
    return v.toString();
}

// Text that is no number gives TypeMismatch, while a number that a double cannot hold gives
// Overflow, also when it is too small, as 5E-767 is. 1.79769313486232E+308 lies just above the
// largest double, 1.7976931348623157E+308, but is how that double reads in 15 digits, so it
// converts to it; one more in the last digit overflows.
TEST(Variant, ConvertsAsThePlatformDoes) {
    const std::int16_t i16_12 = 12;
    // Halves go to the even neighbour, and the range is checked after rounding: -32768.5 becomes
    // -32768 and fits an Int16, while 32767.5 becomes 32768 and overflows.
    const Conversion cases[] = {
        {"text to Int16", "12", int16Of, Variant(i16_12)},
        {"blanks around a number", " 12 ", int16Of, Variant(i16_12)},
        {"signed text", "+12", int16Of, Variant(i16_12)},
        {"decimal text", "2.5", doubleOf, Variant(2.5)},
        {"exponent text", "1e3", int32Of, Variant(std::int32_t{1000})},
        {"letters", "abc", int16Of, std::nullopt, error::TypeMismatch},
        {"empty text", "", int16Of, std::nullopt, error::TypeMismatch},
        {"digits then letters", "12ab", doubleOf, std::nullopt, error::TypeMismatch},
        {"infinity as text", "inf", doubleOf, std::nullopt, error::TypeMismatch},
        {"not a number as text", "nan", doubleOf, std::nullopt, error::TypeMismatch},
        {"two signs", "+-5", doubleOf, std::nullopt, error::TypeMismatch},
        {"two signs, minus first", "-+5", doubleOf, std::nullopt, error::TypeMismatch},
        {"sign alone", "+", doubleOf, std::nullopt, error::TypeMismatch},
        {"beyond a double", "5E767", doubleOf, std::nullopt, error::Overflow},
        {"below a double", "-5E767", doubleOf, std::nullopt, error::Overflow},
        {"beyond a long double", "1e99999", doubleOf, std::nullopt, error::Overflow},
        {"too small for a double", "5E-767", doubleOf, std::nullopt, error::Overflow},
        {"the largest double's 15 digits", "-1.79769313486232E+308", doubleOf,
         Variant(std::numeric_limits<double>::lowest())},
        {"just past them", "1.79769313486233E+308", doubleOf, std::nullopt, error::Overflow},
        {"smallest double", "4.94065645841247E-324", doubleOf,
         Variant(std::numeric_limits<double>::denorm_min())},
        {"letters to bool", "abc", boolOf, std::nullopt, error::TypeMismatch},
        {"true as text", " True ", boolOf, Variant(true)},
        {"false as text", "FALSE", boolOf, Variant(false)},
        {"number text to bool", "0", boolOf, Variant(false)},
        {"largest Int16", std::int32_t{32767}, int16Of, Variant(std::int16_t{32767})},
        {"past Int16", std::int32_t{32768}, int16Of, std::nullopt, error::Overflow},
        {"below Int16", -32768.5, int16Of, Variant(std::int16_t{-32768})},
        {"rounds past Int16", 32767.5, int16Of, std::nullopt, error::Overflow},
        {"past Int32", 2147483647.5, int32Of, std::nullopt, error::Overflow},
        {"NaN", std::numeric_limits<double>::quiet_NaN(), int16Of, std::nullopt, error::Overflow},
        {"half to even down", 2.5, int16Of, Variant(std::int16_t{2})},
        {"half to even up", 3.5, int16Of, Variant(std::int16_t{4})},
        {"negative half to even", -2.5, int32Of, Variant(std::int32_t{-2})},
        {"true is -1", true, int16Of, Variant(std::int16_t{-1})},
        {"false is 0", false, doubleOf, Variant(0.0)},
        {"number to bool", 0.5, boolOf, Variant(true)},
        {"Int16 to text", std::int16_t{-7}, textOf, Variant("-7")},
        {"double to text", 2.5, textOf, Variant("2.5")},
        {"whole double to text", 100000.0, textOf, Variant("100000")},
        {"double to text, 15 digits", 0.1 + 0.2, textOf, Variant("0.3")},
        {"bool to text", true, textOf, Variant("True")},
        {"date to number", DateTime(45644.25), doubleOf, Variant(45644.25)},
        {"date far outside the calendar to text", DateTime(1e300), textOf, std::nullopt,
         error::Overflow},
        {"NaN date to text", DateTime(std::numeric_limits<double>::quiet_NaN()), textOf,
         std::nullopt, error::Overflow},
        {"infinite date to text", DateTime(-std::numeric_limits<double>::infinity()), textOf,
         std::nullopt, error::Overflow},
        {"array to number", Array(VarType::Int16, 0, 1), doubleOf, std::nullopt,
         error::TypeMismatch},
        {"array to text", Array(VarType::Int16, 0, 1), textOf, std::nullopt, error::TypeMismatch},
    };
    for (const Conversion& c : cases) {
        try {
            const Variant result = c.convert(c.value);
            // The comparison below needs a value in expected, so a conversion that should have
            // failed ends the test here.
            ASSERT_TRUE(c.expected.has_value()) << c.what << ": no failure";
            EXPECT_EQ(result, *c.expected) << c.what;
        } catch (const Failure& failure) {
            // A row that expects a value has 0 in failure, so an unexpected Failure with another
            // number is reported here.
            EXPECT_EQ(failure.number(), c.failure) << c.what << ": " << failure.description();
        }
    }
}

// The text has at most 15 digits, so it is the text that must survive and not the double: 0.1 +
// 0.2 gives "0.3", which reads back as a slightly different double with the same text. The largest
// and lowest doubles test the edge, as their 15 digits round to a number beyond the range.
TEST(Variant, TheTextOfADoubleConvertsBackToTheSameText) {
    for (const double value :
         {std::numeric_limits<double>::max(), std::numeric_limits<double>::lowest(),
          std::numeric_limits<double>::min(), std::numeric_limits<double>::denorm_min(), -0.0,
          0.1 + 0.2, 1e300, -123456789012345678.0, 1.0 / 3}) {
        const std::string text = Variant(value).toString();
        EXPECT_EQ(Variant(Variant(text).toDouble()).toString(), text) << value;
    }
}

// Any leaves the value as it is, Empty discards it, and Array takes only a value that is an array
// already.
TEST(Variant, ConvertedToKeepsOrChangesTheKind) {
    EXPECT_EQ(Variant(std::int32_t{5}).convertedTo(VarType::Any), Variant(std::int32_t{5}));
    EXPECT_EQ(Variant("5").convertedTo(VarType::Int16), Variant(std::int16_t{5}));
    EXPECT_EQ(Variant(5.0).convertedTo(VarType::String), Variant("5"));
    EXPECT_EQ(Variant(5.0).convertedTo(VarType::Empty), Variant());
    EXPECT_THROW(Variant(5.0).convertedTo(VarType::Array), Failure);
    EXPECT_THROW(Variant(5.0).array(), Failure);
    const Variant array = Array(VarType::Any, 0, 0);
    EXPECT_EQ(array.convertedTo(VarType::Array), array);
}

// Both bounds belong to the array, so 0 to 218 makes 219 elements. An upper bound one below the
// lower, as 3 and 2, makes a valid array without elements.
TEST(Array, HasItsBoundsAndZeroElements) {
    const Array block(VarType::Int16, 0, 218);
    EXPECT_EQ(block.size(), 219u);
    EXPECT_EQ(block.lowerBound(), 0);
    EXPECT_EQ(block.upperBound(), 218);
    EXPECT_EQ(block.at(218), Variant(Int16()));

    const Array shifted(VarType::String, 5, 6);
    EXPECT_EQ(shifted.at(5), Variant(""));

    const Array none(VarType::Double, 3, 2);
    EXPECT_EQ(none.size(), 0u);
    EXPECT_EQ(none.upperBound(), 2);
}

TEST(Array, IndexOutsideTheBoundsFails) {
    Array block(VarType::Int16, 1, 3);
    // 0 and 4 are the nearest indices outside 1 to 3, and 1LL << 40 does not fit in 32 bits, so it
    // must be refused as it is and not cut first.
    for (long long index : {0LL, 4LL, -1LL, 1LL << 40}) {
        try {
            block.set(index, Variant(std::int16_t{1}));
            ADD_FAILURE() << index << " was accepted";
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.number(), error::IndexOutOfRange) << index;
        }
        // Reading refuses the same indices as storing.
        EXPECT_THROW(static_cast<void>(block.at(index)), Failure) << index;
    }
}

// 2.5 is stored as 2, by the same rounding to even as toInt16, and 40000 is past the largest
// Int16, 32767.
TEST(Array, StoringConvertsToTheElementType) {
    Array block(VarType::Int16, 0, 2);
    block.set(0, Variant("12"));
    block.set(1, Variant(2.5));
    EXPECT_EQ(block.at(0), Variant(std::int16_t{12}));
    EXPECT_EQ(block.at(1), Variant(std::int16_t{2}));
    EXPECT_THROW(block.set(2, Variant("abc")), Failure);
    EXPECT_THROW(block.set(2, Variant(std::int32_t{40000})), Failure);
    EXPECT_EQ(block.at(2), Variant(Int16()));  // a failed store leaves the element

    // An Any array stores a value in its own kind, and its untouched elements are empty rather
    // than a zero number.
    Array variants(VarType::Any, 0, 1);
    variants.set(0, Variant(std::int32_t{40000}));
    EXPECT_EQ(variants.at(0), Variant(std::int32_t{40000}));
    EXPECT_EQ(variants.at(1), Variant());
}

// A block made element by element starts empty at its lower bound, even in a kept list that
// still holds the values of a block that went, and converts as storing does.
TEST(Array, AppendedElementsFollowTheLowerBoundAndConvert) {
    {
        // This block has 220 elements, as many as the room asked for below, and goes at the end of
        // the scope with -7 still in its list.
        Array dropped(VarType::Int16, 0, 219);
        dropped.set(0, Variant(std::int16_t{-7}));
    }
    // The room sets no bounds: the size starts at 0, and the upper bound follows from the elements
    // added, here 3 + 3 - 1 = 5.
    Array block = Array::withRoomFor(VarType::Int16, 3, 220);
    EXPECT_EQ(block.size(), 0u);
    block.append(std::int16_t{5});
    block.append(2.5);
    block.append(Variant("12"));
    EXPECT_EQ(block.lowerBound(), 3);
    EXPECT_EQ(block.upperBound(), 5);
    EXPECT_EQ(block.elements(),
              (std::vector<Variant>{std::int16_t{5}, std::int16_t{2}, std::int16_t{12}}));
    EXPECT_THROW(block.append(std::int32_t{40000}), Failure);
    EXPECT_THROW(block.append(Variant("abc")), Failure);
    EXPECT_EQ(block.size(), 3u);  // a value that does not convert adds nothing

    // With Any nothing is converted, so 40000 stays an Int32 and the text stays a text.
    Array variants = Array::withRoomFor(VarType::Any, 0, 2);
    variants.append(std::int32_t{40000});
    variants.append(Variant("text"));
    EXPECT_EQ(variants.at(0).type(), VarType::Int32);
    EXPECT_EQ(variants.at(1), Variant("text"));
}

// A block copied in one go is stored only when every element stands as it is in the target;
// otherwise nothing is stored, and the caller goes element by element.
TEST(Array, ABlockIsCopiedInOneGoOnlyWhenEveryElementFits) {
    Array int16s(VarType::Int16, 0, 3);
    Array variants(VarType::Any, 0, 3);
    // int16s gets 1 to 4 and variants 0 to -3. The last of variants then becomes a text, so its
    // indices 0 to 2 fit an Int16 block as they stand and index 3 does not.
    for (long long k = 0; k <= 3; ++k) {
        int16s.set(k, static_cast<std::int16_t>(k + 1));
        variants.set(k, static_cast<std::int16_t>(-k));
    }
    variants.set(3, Variant("text"));
    struct Case {
        Array target;
        // A reference, so the source array must outlive the case and stay unchanged while the
        // cases run.
        const Array& source;
        long long first, last;
        bool copied;
    };
    // first and last are indices that count in both arrays, not distances from the lower bound: a
    // target of 1 to 4 has four elements like the source, yet lacks index 0 and is refused. The
    // range 2 to 1 is empty and counts as copied.
    const Case cases[] = {
        {Array(VarType::Int16, 0, 3), int16s, 0, 3, true},
        {Array(VarType::Int16, 0, 3), variants, 0, 2, true},
        {Array(VarType::Int16, 0, 3), variants, 0, 3, false},  // the text would convert
        {Array(VarType::Int32, 0, 3), int16s, 0, 3, false},    // each would convert
        {Array(VarType::Any, 0, 3), variants, 0, 3, true},
        {Array(VarType::Int16, 0, 2), int16s, 0, 3, false},  // the target lacks index 3
        {Array(VarType::Int16, 1, 4), int16s, 0, 3, false},  // and here index 0
        {Array(VarType::Int16, 0, 3), int16s, 2, 1, true},   // nothing to copy
    };
    // The binding copies the case, so target can be written to although the table is const.
    for (auto [target, source, first, last, copied] : cases) {
        const Array before = target;
        EXPECT_EQ(target.copiedAsIs(source, first, last), copied) << first << ".." << last;
        for (long long k = target.lowerBound(); k <= target.upperBound(); ++k) {
            // After a refusal this is false for each index, so the whole target is compared with
            // before and a half-copied block would show. It also keeps source.at(k) to indices
            // that were copied.
            const bool stored = copied && k >= first && k <= last;
            EXPECT_EQ(target.at(k), stored ? source.at(k) : before.at(k)) << k;
        }
    }
}

// A Variant that holds an array is still a plain value: writing through copy.array() must not
// reach the original, and assigning the copy back makes both equal again.
TEST(Variant, CopiesOfArraysAreIndependent) {
    Variant original = Array(VarType::Int16, 0, 0);
    Variant copy = original;
    copy.array().set(0, Variant(std::int16_t{9}));
    EXPECT_EQ(original.array().at(0), Variant(std::int16_t{0}));
    EXPECT_NE(original, copy);
    original = copy;
    EXPECT_EQ(original, copy);
}

// The element lists of arrays that went serve the next arrays: those must start from the zero of
// their own element type, whatever the lists held before.
TEST(Array, ArraysMadeAfterOthersWentStartFromZero) {
    // Each pair is an element type and a value to leave behind in its lists. Any stands twice,
    // once filled with nested arrays and once with numbers, as both must give way to the new
    // type's zero.
    const std::vector<std::pair<VarType, Variant>> kinds = {
        {VarType::Int16, Variant(std::int16_t{-7})},
        {VarType::String, Variant("left over")},
        {VarType::Any, Variant(Array(VarType::Double, 0, 99))},
        {VarType::Any, Variant(std::int32_t{40000})},
        {VarType::Double, Variant(2.5)},
    };
    for (std::size_t count : {64U, 220U, 300U}) {
        for (const auto& [filledType, filler] : kinds) {
            {
                // push_back copies each block, so filled lists go both when a block leaves the
                // loop body and when this vector goes, which leaves several for the arrays made
                // next.
                std::vector<Array> dropped;
                for (int copy = 0; copy < 3; ++copy) {
                    Array block(filledType, 0, static_cast<std::int32_t>(count) - 1);
                    for (std::size_t k = 0; k < count; ++k) {
                        block.set(static_cast<long long>(k), filler);
                    }
                    dropped.push_back(block);
                }
            }
            // Each type is made after each filler, its own included, so a String array also
            // follows Int16 lists full of -7.
            for (const auto& [madeType, unused] : kinds) {
                // With a lower bound of 1 the upper bound equals the count.
                const Array made(madeType, 1, static_cast<std::int32_t>(count));
                ASSERT_EQ(made.size(), count);
                for (const Variant& element : made.elements()) {
                    // ASSERT stops at the first wrong element, which spares a message for each of
                    // up to 300 others.
                    ASSERT_EQ(element, zeroOf(madeType)) << count << " " << typeName(madeType);
                }
                // Room alone adds no elements, even when the list comes from an array that was
                // full.
                ASSERT_EQ(Array::withRoomFor(madeType, 1, count).size(), 0u);
            }
        }
    }
}

TEST(Array, BlockSizedCopiesAndMovesKeepTheirElements) {
    // Each element holds its own index, so a lost or shifted one shows at once.
    Array block(VarType::Int16, 0, 219);
    for (long long k = 0; k < 220; ++k) {
        block.set(k, Variant(static_cast<std::int16_t>(k)));
    }
    Array copy = block;
    EXPECT_EQ(copy, block);
    // This sets the copy apart from block: -1 must arrive in target with the move, while block
    // keeps its 5.
    copy.set(5, Variant(std::int16_t{-1}));
    EXPECT_EQ(block.at(5), Variant(std::int16_t{5}));

    Array target(VarType::String, 0, 99);
    // The move replaces the element type and bounds along with the elements: target was a String
    // array up to 99 and afterwards has Int16 elements up to 219.
    target = std::move(copy);
    EXPECT_EQ(target.elementType(), VarType::Int16);
    EXPECT_EQ(target.at(5), Variant(std::int16_t{-1}));
    EXPECT_EQ(target.at(219), Variant(std::int16_t{219}));

    // Storing over an element of another kind changes its kind, in a variant array too.
    Array variants(VarType::Any, 0, 1);
    // The first store at each index sets a kind and the second must replace it: an Int32 gives way
    // to an Int16, and a text to a bool.
    variants.set(0, Variant(std::int32_t{40000}));
    variants.set(0, Variant(std::int16_t{3}));
    variants.set(1, Variant("text"));
    variants.set(1, Variant(true));
    EXPECT_EQ(variants.at(0).type(), VarType::Int16);
    EXPECT_EQ(variants.at(1), Variant(true));
}

}  // namespace
}  // namespace mervane
