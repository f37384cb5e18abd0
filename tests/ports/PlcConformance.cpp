/*
 * Cases that a PLC backend must pass, run against the fresh backend the fixture makes for each
 * test. Values go in on one side and are checked on the other: set as the PLC and read through
 * plc(), or written through plc() and looked up as the PLC holds them. Blocks are compared as
 * numbers, so the element type a backend returns does not matter.
 */
#include "PlcConformance.h"

#include <atomic>
#include <thread>
#include <vector>

#include "base/Failure.h"
#include "hosting/simulation/BlockRule.h"
#include "support/Blocks.h"

namespace mervane::ports_test {

using hosting::block;
using testing::numbers;

TEST_P(PlcConformance, ReadsTheBlockAndTheCounterThePlcHolds) {
    backend->setPlcValue(PlcBlockFromPlc, block(7));
    backend->setPlcValue(PlcCounterFromPlc, Int16(7));
    const Variant read = plc().ReadValue(PlcBlockFromPlc);
    ASSERT_TRUE(read.isArray());
    EXPECT_EQ(read.array().lowerBound(), 0);
    EXPECT_EQ(read.array().upperBound(), 219);
    EXPECT_EQ(numbers(read), numbers(block(7)));
    EXPECT_EQ(plc().ReadValue(PlcCounterFromPlc).toInt16(), 7);
}

TEST_P(PlcConformance, WrittenBlockAndStateReachThePlc) {
    // Starts from another block, so the check below can pass only if the write arrived.
    backend->setPlcValue(PlcBlock, block(0));
    plc().WriteValue(PlcBlock, block(12));
    plc().WriteValue(PlcState, Int16(3));
    const auto written = backend->plcValue(PlcBlock);
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(numbers(*written), numbers(block(12)));
    const auto state = backend->plcValue(PlcState);
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ(state->toInt16(), 3);
    EXPECT_EQ(plc().ReadValue(PlcState).toInt16(), 3);
}

TEST_P(PlcConformance, AVariableItDoesNotHoldFailsItsRead) {
    EXPECT_THROW(plc().ReadValue("Ch1.Nobody_T_orvi<.mNobody_orvi_zustand9>"), Failure);
}

// Several controls on threads of their own share the one PLC object.
TEST_P(PlcConformance, ServesSeveralThreadsAtOnce) {
    backend->setPlcValue(PlcBlock, block(0));
    constexpr int Rounds = 40;
    std::atomic<int> failures{0};
    // Each thread has a variable to itself, so every read must give back the value just written; a
    // mix-up between callers shows as a difference.
    const auto writeAndRead = [&](const std::string& name, bool isBlock) {
        for (int i = 1; i <= Rounds; ++i) {
            try {
                const Variant value = isBlock ? block(static_cast<std::int16_t>(i))
                                              : Variant(Int16(static_cast<std::int16_t>(i)));
                plc().WriteValue(name, value);
                const Variant read = plc().ReadValue(name);
                const bool same =
                    isBlock ? numbers(read) == numbers(value) : read.toInt16() == value.toInt16();
                failures += same ? 0 : 1;
            } catch (const Failure&) {
                // A Failure that left the thread function would end the whole program, so it is
                // counted instead.
                ++failures;
            }
        }
    };
    std::vector<std::thread> controls;
    controls.emplace_back(writeAndRead, PlcBlock, true);
    controls.emplace_back(writeAndRead, PlcState, false);
    controls.emplace_back(writeAndRead, PlcCounter, false);
    for (std::thread& control : controls) {
        control.join();
    }
    // All threads are joined by now, so the count is final.
    EXPECT_EQ(failures, 0);
    // The last round wrote 40, and no other thread touches this variable.
    EXPECT_EQ(plc().ReadValue(PlcState).toInt16(), Rounds);
}

}  // namespace mervane::ports_test
