/*
 * Checks the two tests that the exchange applies to values before using them: whether an array
 * reaches a given last index, and whether an order counter agrees with the head of a block. Each
 * case is written in the simulator's value notation and names both the result and the failure
 * number expected in the trace. A result of false can therefore be told apart as a plain "no" or
 * as a comparison that failed.
 */
#include <gmock/gmock.h>

#include <ostream>

#include "ExchangeFixture.h"
#include "backends/sim/ValueNotation.h"
#include "exchange/Exchange.h"

namespace mervane::exchange_test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

struct VariableCase {
    const char* value;
    std::int16_t dimension;
    bool reaches;
    // The failure reported, 0 for none.
    int reported;
};
void PrintTo(const VariableCase& c, std::ostream* out) {
    *out << c.value << " to " << c.dimension;
}

class CheckVarTest : public ExchangeTest, public ::testing::WithParamInterface<VariableCase> {};

TEST_P(CheckVarTest, TellsWhetherTheArrayReachesTheDimension) {
    const VariableCase& c = GetParam();
    EXPECT_EQ(CheckVar(sim::parseValue(c.value), c.dimension, Caller, state.Report), c.reaches);
    if (c.reported == 0) {
        EXPECT_THAT(traced(), IsEmpty());
    } else {
        EXPECT_THAT(traced(), ElementsAre(report(true, c.reported, "Mervane", "Type mismatch",
                                                 "Orvi.Timer_Timer.CheckVar")));
    }
}

// The dimension is the last index needed, not a length: "i16[220]:" ends at 219 and passes,
// "i16[219]:" ends at 218 and does not. An array starting at 1 passes as long as its upper end
// reaches 219. An empty value is a silent false, whereas a value that is neither empty nor an
// array is also reported as a type mismatch.
INSTANTIATE_TEST_SUITE_P(Values, CheckVarTest,
                         ::testing::Values(VariableCase{"empty", 0, false, 0},
                                           VariableCase{"i16[220]:", 219, true, 0},
                                           VariableCase{"i16[219]:", 219, false, 0},
                                           VariableCase{"i16[1..220]:", 219, true, 0},
                                           VariableCase{"var[300]:", 219, true, 0},
                                           VariableCase{"i16:5", 219, false, 13},
                                           VariableCase{"str:\"abc\"", 0, false, 13}));

struct CounterCase {
    const char* counter;
    const char* block;
    bool equal;
    // The failure reported, 0 for none.
    int reported;
};
void PrintTo(const CounterCase& c, std::ostream* out) {
    *out << c.counter << " and " << c.block;
}

class OrderCounterTest : public ExchangeTest, public ::testing::WithParamInterface<CounterCase> {};

TEST_P(OrderCounterTest, ComparesTheCounterWithTheHeadOfTheBlock) {
    const CounterCase& c = GetParam();
    EXPECT_EQ(AuftragszählerGleich(sim::parseValue(c.counter), sim::parseValue(c.block), Caller,
                                   state.Report),
              c.equal);
    const auto lines = traced();
    // A fatal assertion, because the checks below index the first line and must not run on an
    // empty list.
    ASSERT_EQ(lines.size(), c.reported == 0 ? 0u : 1u);
    if (c.reported != 0) {
        EXPECT_THAT(lines[0], ::testing::StartsWith("report true " + std::to_string(c.reported)));
        EXPECT_THAT(lines[0], ::testing::EndsWith("###Orvi.Timer_Timer.AuftragszählerGleich\""));
    }
}

// With two elements the expected counter is element 0 times 65536 plus element 1: 3 and 9 give
// 196608 + 9 = 196617, and -1 and 5 give -65536 + 5 = -65531. An empty counter takes this path as
// 0, so it matches a block of zeros but not one headed 0,1. Failure 9 arises when an element
// needed is outside the bounds, such as element 1 of a one-element block.
INSTANTIATE_TEST_SUITE_P(
    Values, OrderCounterTest,
    ::testing::Values(
        // A 16-bit counter is element 0 alone.
        CounterCase{"i16:3", "i16[220]:3,9", true, 0}, CounterCase{"i16:7", "i16[1]:7", true, 0},
        CounterCase{"i16:4", "i16[220]:3", false, 0},
        // Any other counter spans elements 0 and 1.
        CounterCase{"i32:3", "i16[220]:3,9", false, 0},
        CounterCase{"i32:196617", "i16[220]:3,9", true, 0},
        CounterCase{"i32:65543", "i16[220]:1,7", true, 0},
        CounterCase{"i32:-65531", "i16[2]:-1,5", true, 0},
        CounterCase{"f64:4294967296", "i32[2]:65536,0", true, 0},
        CounterCase{"i32:196617", "var[2]:i16:3,i32:9", true, 0},
        CounterCase{"empty", "i16[220]:", true, 0}, CounterCase{"empty", "i16[220]:0,1", false, 0},
        // Comparisons that cannot be made.
        CounterCase{"i32:3", "empty", false, 13}, CounterCase{"i16:3", "i16:3", false, 13},
        CounterCase{"i32:0", "i16[1]:0", false, 9}, CounterCase{"i16:3", "i16[1..2]:3", false, 9},
        CounterCase{"str:\"x\"", "i16[2]:", false, 13},
        CounterCase{"i32:0", "str[2]:\"a\"", false, 13}));

}  // namespace
}  // namespace mervane::exchange_test
