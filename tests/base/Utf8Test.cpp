#include "base/Utf8.h"

#include <gtest/gtest.h>

namespace mervane {
namespace {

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
    }
}

}  // namespace
}  // namespace mervane
