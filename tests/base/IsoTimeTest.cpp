#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>

#include "base/IsoTime.h"

namespace mervane {
namespace {

using namespace std::chrono_literals;

// Each thread keeps the text of the last second it formatted: times within that second give
// it, and any other second its own text, also on the way back to an earlier one.
TEST(IsoTime, EachSecondHasItsOwnTextWhicheverCameBefore) {
    const auto second = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    const std::string first = isoTime(second);
    EXPECT_TRUE(
        std::regex_match(first, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)")))
        << first;
    EXPECT_EQ(isoTime(second + 999ms), first);
    const std::string next = isoTime(second + 1s);
    EXPECT_NE(next, first);
    EXPECT_EQ(isoTime(second + 1s + 500ms), next);
    EXPECT_EQ(isoTime(second), first);
    EXPECT_NE(isoTime(second - 24h), first);
}

}  // namespace
}  // namespace mervane
