#include <gtest/gtest.h>

#include <vector>

#include "hosting/simulation/BlockRule.h"

namespace mervane::hosting {
namespace {

std::vector<int> elementsOf(const Array& block) {
    std::vector<int> elements;
    for (const Variant& element : block.elements()) {
        elements.push_back(element.toInt32());
    }
    return elements;
}

TEST(BlockRuleTest, ABlockCarriesItsCounterAndElementsMadeFromIt) {
    const Array made = blockArray(7);
    EXPECT_EQ(made.lowerBound(), 0);
    EXPECT_EQ(made.upperBound(), BlockElements - 1);
    EXPECT_EQ(made.at(0), Variant(Int16(7)));
    EXPECT_EQ(made.at(1), Variant(Int16(218)));
    EXPECT_EQ(made.at(219), Variant(Int16(436)));
    // The largest counter stays within 16 bits and the elements below 1000.
    EXPECT_EQ(blockArray(LastCounter).at(219), Variant(Int16((32767 * 31 + 219) % 1000)));
    EXPECT_EQ(blockArray(3, 5).upperBound(), 4);
    EXPECT_EQ(block(7), Variant(blockArray(7)));
}

TEST(BlockRuleTest, TheTextFormCarriesTheSameElementsAndTheEmptyBlockIsZeros) {
    std::string expected;
    for (int element : elementsOf(blockArray(12))) {
        expected.append(expected.empty() ? "[" : ",").append(std::to_string(element));
    }
    EXPECT_EQ(blockText(12), expected + "]");
    std::string zeros = "[0";
    for (int k = 1; k < BlockElements; ++k) {
        zeros += ",0";
    }
    EXPECT_EQ(blockText(0), zeros + "]");
}

TEST(BlockRuleTest, CountersRunFromOneToTheLastAndAround) {
    EXPECT_EQ(nextCounter(0), 1);
    EXPECT_EQ(nextCounter(41), 42);
    EXPECT_EQ(nextCounter(LastCounter), 1);
    EXPECT_EQ(counterDistance(41, 42), 1);
    EXPECT_EQ(counterDistance(42, 42), 0);
    EXPECT_EQ(counterDistance(LastCounter, 1), 1);
    EXPECT_EQ(counterDistance(10, 14), 4);
    EXPECT_GT(counterDistance(42, 41), LastCounter / 2);
}

struct Checked {
    const char* what;
    std::vector<int> elements;
    bool follows;
};

class FollowsBlockRule : public ::testing::TestWithParam<Checked> {};

TEST_P(FollowsBlockRule, OnlyAWholeBlockWithACounterFollows) {
    EXPECT_EQ(followsBlockRule(GetParam().elements), GetParam().follows) << GetParam().what;
}

std::vector<int> torn(int counter, std::size_t k) {
    std::vector<int> elements = elementsOf(blockArray(counter));
    ++elements[k];
    return elements;
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, FollowsBlockRule,
    ::testing::Values(Checked{"whole", elementsOf(blockArray(5)), true},
                      Checked{"last counter", elementsOf(blockArray(LastCounter)), true},
                      Checked{"torn at the end", torn(5, 219), false},
                      Checked{"torn after the head", torn(5, 1), false},
                      Checked{"counter 0", elementsOf(blockArray(0)), false},
                      Checked{"counter too large", {LastCounter + 1}, false},
                      Checked{"negative counter", {-3}, false}, Checked{"empty", {}, false}));

TEST(BlockRuleTest, CountersAreReadOnlyFromTheFormTheyHave) {
    EXPECT_EQ(blockCounter(block(9)), 9);
    EXPECT_EQ(blockCounter(Variant(Int16(9))), std::nullopt);
    EXPECT_EQ(blockCounter(Variant(Array(VarType::Int16, 1, 3))), std::nullopt);
    EXPECT_EQ(blockCounter(std::nullopt), std::nullopt);
    EXPECT_EQ(counterValue(Variant(Int16(9))), 9);
    EXPECT_EQ(counterValue(Variant("x")), std::nullopt);
    EXPECT_EQ(counterValue(block(9)), std::nullopt);
    EXPECT_EQ(counterValue(std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace mervane::hosting
