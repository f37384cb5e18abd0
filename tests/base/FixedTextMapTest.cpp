#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/FixedTextMap.h"

namespace mervane {
namespace {

// Names of one shape that differ only at their ends, as a plant's variables do, many enough that
// the probes run past one another; the first of two entries with one name is the one kept, and
// names that are prefixes of others or not in the map are not found.
TEST(FixedTextMap, FindsEachNameItWasGivenAndNoOther) {
    std::vector<std::pair<std::string, int>> entries;
    constexpr int Names = 5000;
    for (int index = 0; index < Names; ++index) {
        entries.emplace_back("Ch1.M" + std::to_string(index) + "_T_orvi<.datavsauf>", index);
    }
    entries.emplace_back("Ch1.M7_T_orvi<.datavsauf>", -1);
    const FixedTextMap<int> map(std::move(entries));
    EXPECT_EQ(map.size(), static_cast<std::size_t>(Names));
    for (int index = 0; index < Names; ++index) {
        const int* found = map.find("Ch1.M" + std::to_string(index) + "_T_orvi<.datavsauf>");
        ASSERT_NE(found, nullptr) << index;
        EXPECT_EQ(*found, index);
    }
    for (const char* absent : {"Ch1.M7_T_orvi<.datavsauf", "Ch1.M7_T_orvi<.datavsauf>x",
                               "Ch1.M5000_T_orvi<.datavsauf>", ""}) {
        EXPECT_EQ(map.find(absent), nullptr) << absent;
    }
    EXPECT_EQ(FixedTextMap<int>().find("any"), nullptr);
    const FixedTextMap<int> empty({{"", 3}});
    ASSERT_NE(empty.find(""), nullptr);
    EXPECT_EQ(*empty.find(""), 3);
}

}  // namespace
}  // namespace mervane
