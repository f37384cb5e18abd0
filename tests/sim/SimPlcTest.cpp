/*
 * Checks the simulated PLC by what a call returns or throws, by the variable it leaves behind and
 * by its trace. The fixture's observer collects the trace lines, and the fault plan it hands to
 * the PLC makes chosen calls fail.
 */
#include "backends/sim/SimPlc.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

namespace mervane::sim {
namespace {

using ::testing::ElementsAre;

class SimPlcTest : public ::testing::Test {
  protected:
    SimPlcTest() {
        plc.observe([this](const std::string& line) { lines.push_back(line); });
    }

    FaultPlan faults;
    SimPlc plc{faults};
    std::vector<std::string> lines;
};

TEST_F(SimPlcTest, ReadOfAMissingVariableFails) {
    try {
        plc.ReadValue("Ch1.X");
        FAIL() << "read of a missing variable succeeded";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.source(), "sim");
        EXPECT_EQ(failure.number(), error::UnknownVariable);
    }
    EXPECT_THAT(lines, ElementsAre("plc read Ch1.X FAILS"));
}

TEST_F(SimPlcTest, WriteCreatesTheVariableAndReadGivesItBack) {
    // Bounds 0 to 2 make three elements; the trace gives that length and the 4, not the two
    // elements left unset.
    Array block(VarType::Int16, 0, 2);
    block.set(0, Int16(4));
    EXPECT_EQ(plc.WriteValue("Ch1.Block", block), 0);
    EXPECT_EQ(plc.ReadValue("Ch1.Block"), Variant(block));
    EXPECT_THAT(lines, ElementsAre("plc write Ch1.Block i16[3]:4", "plc read Ch1.Block"));
}

TEST_F(SimPlcTest, InjectedFailuresLeaveTheVariableAsItWas) {
    // setValue and value() add no trace line. The failed write carries an Int16 1, so finding the
    // int32 7 afterwards shows that neither value nor type changed.
    plc.setValue("Ch1.Counter", std::int32_t{7});
    faults.arm("plc.write:Ch1.Counter", 1);
    faults.arm("plc.read:Ch1.Counter", 1);
    EXPECT_THROW(plc.WriteValue("Ch1.Counter", Int16(1)), Failure);
    EXPECT_THROW(plc.ReadValue("Ch1.Counter"), Failure);
    EXPECT_EQ(plc.value("Ch1.Counter"), Variant(std::int32_t{7}));
    EXPECT_THAT(lines,
                ElementsAre("plc write Ch1.Counter i16:1 FAILS", "plc read Ch1.Counter FAILS"));
}

}  // namespace
}  // namespace mervane::sim
