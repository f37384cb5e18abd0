/*
 * Checks that exactNumberText gives the fewest digits that still name one double, so 0.1 + 0.2
 * keeps all its 17 while 100000 has no exponent.
 */
#include "base/NumberText.h"

#include <gtest/gtest.h>

namespace mervane {
namespace {

TEST(NumberText, IsTheShortestExactFormWithWholeNumbersInFull) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {5, "5"},
        {2.5, "2.5"},
        {-3, "-3"},
        {100000, "100000"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1e300, "1e+300"},
        {45644.25, "45644.25"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(exactNumberText(c.value), c.text);
    }
}

}  // namespace
}  // namespace mervane
