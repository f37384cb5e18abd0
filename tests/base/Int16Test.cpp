/*
 * Checks that Int16 arithmetic is exact up to both ends of its range, -32768 to 32767, and throws
 * an overflow Failure beyond them instead of wrapping.
 */
#include "base/Int16.h"

#include <gtest/gtest.h>

#include <functional>

namespace mervane {
namespace {

TEST(Int16, ArithmeticInsideTheRange) {
    EXPECT_EQ(Int16(32766) + Int16(1), 32767);
    EXPECT_EQ(Int16(-32767) - Int16(1), -32768);
    EXPECT_EQ(Int16(-181) * Int16(181), -32761);
    EXPECT_EQ(-Int16(32767), -32767);
    EXPECT_EQ(Int16::checked(-32768), -32768);
    EXPECT_LT(Int16(-1), Int16(0));
}

TEST(Int16, LeavingTheRangeIsAnOverflow) {
    const struct {
        const char* what;
        // Held as a function so that the operation runs inside the try below, not while the table
        // is built. 200 * 200, for example, is 40000 and would wrap to -25536.
        std::function<Int16()> operation;
    } cases[] = {
        {"32767 + 1", [] { return Int16(32767) + Int16(1); }},
        {"-32768 - 1", [] { return Int16(-32768) - Int16(1); }},
        {"200 * 200", [] { return Int16(200) * Int16(200); }},
        {"-(-32768)", [] { return -Int16(-32768); }},
        {"40000", [] { return Int16::checked(40000); }},
        {"-32769", [] { return Int16::checked(-32769); }},
    };
    for (const auto& c : cases) {
        try {
            c.operation();
            ADD_FAILURE() << c.what << " gave no failure";
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.number(), error::Overflow) << c.what;
        }
    }
}

}  // namespace
}  // namespace mervane
