#include "base/Variant.h"

#include <gtest/gtest.h>

namespace mervane {
namespace {

TEST(Variant, EmptyConvertsToZeroTextAndFalse) {
    const Variant empty;
    EXPECT_EQ(empty.toInt16(), 0);
    EXPECT_EQ(empty.toString(), "");
    EXPECT_FALSE(empty.toBool());
}

}  // namespace
}  // namespace mervane
