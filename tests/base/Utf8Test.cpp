/*
 * Checks character offsets, capitals and the comparison in capitals on UTF-8 text. The comparison
 * is measured against the capitals of both sides, so a change to one of the two functions has to
 * be made in the other.
 */
#include "base/Utf8.h"

#include <gtest/gtest.h>

namespace mervane {
namespace {

// The index counts characters and the result counts bytes: in "a€b" index 2 comes after one byte
// for a and three for €, which gives 4. An index past the end gives the length, as 9 on "abc"
// gives 3.
TEST(Utf8, OffsetsCountCharactersNotBytes) {
    const struct {
        const char* text;
        std::size_t index;
        std::size_t offset;
    } cases[] = {
        {"abc", 0, 0}, {"abc", 2, 2}, {"abc", 3, 3}, {"abc", 9, 3},
        {"", 0, 0},    {"äbc", 1, 2}, {"a€b", 2, 4}, {"😀x", 1, 4},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8Offset(c.text, c.index), c.offset) << c.text << " " << c.index;
    }
}

// ÷ lies among the small letters of Latin-1 but is no letter, so it stays; ß stays as well.
TEST(Utf8, UpperCaseRaisesAsciiAndLatin1Letters) {
    const struct {
        const char* text;
        const char* upper;
    } cases[] = {
        {"Alpha_Orvi_2\\Data_ToPlc", "ALPHA_ORVI_2\\DATA_TOPLC"},
        {"größe äöü", "GRÖßE ÄÖÜ"},
        {"à÷þ€", "À÷Þ€"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8UpperCase(c.text), c.upper) << c.text;
        EXPECT_TRUE(utf8EqualInCapitals(c.text, c.upper)) << c.text;
        EXPECT_TRUE(utf8EqualInCapitals(c.upper, c.text)) << c.text;
    }
}

// Equal in capitals is what the capitals of both say, also where a byte after a Latin-1 lead
// looks like a small letter on its own or another lead.
TEST(Utf8, TextsAreEqualInCapitalsExactlyWhenTheirCapitalsAre) {
    // The literals with a lead byte before a letter are split, because \xc3a would take the a as a
    // further hex digit.
    const char* const texts[] = {"data_toplc",
                                 "DATA_TOPLC",
                                 "Data_ToPlc ",
                                 "größe",
                                 "GRÖßE",
                                 "GRÖSSE",
                                 "\xc3\xa4",
                                 "\xc3\x84",
                                 "\xc3\xc3",
                                 "\xc3",
                                 "\xc3"
                                 "a",
                                 "\xc3"
                                 "A",
                                 "÷",
                                 "\xc3\xd7",
                                 ""};
    // Each ordered pair is compared, a text with itself included.
    for (const char* left : texts) {
        for (const char* right : texts) {
            EXPECT_EQ(utf8EqualInCapitals(left, right), utf8UpperCase(left) == utf8UpperCase(right))
                << left << " / " << right;
        }
    }
}

}  // namespace
}  // namespace mervane
