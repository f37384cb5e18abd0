/*
 * Checks how a fault plan spends its injections. Arming a target sets how many of its uses fail,
 * and each consume of exactly that target says whether this use fails and takes one off the count.
 * Every test builds its own plan, so no count carries over.
 */
#include "backends/sim/FaultPlan.h"

#include <gtest/gtest.h>

namespace mervane::sim {
namespace {

TEST(FaultPlan, CountedInjectionFailsThatManyUsesOfItsTargetOnly) {
    FaultPlan plan;
    plan.arm("server.Start", 2);
    EXPECT_FALSE(plan.consume("server.Connect"));
    EXPECT_TRUE(plan.consume("server.Start"));
    EXPECT_TRUE(plan.consume("server.Start"));
    EXPECT_FALSE(plan.consume("server.Start"));
}

TEST(FaultPlan, AlwaysFailsUntilTurnedOff) {
    FaultPlan plan;
    plan.arm("plc.read:X", FaultPlan::Always);
    for (int use = 0; use < 5; ++use) {
        EXPECT_TRUE(plan.consume("plc.read:X"));
    }
    // A count of 0 disarms the target, even one armed with Always.
    plan.arm("plc.read:X", 0);
    EXPECT_FALSE(plan.consume("plc.read:X"));
}

TEST(FaultPlan, ArmingAgainReplacesTheCount) {
    FaultPlan plan;
    plan.arm("server.read:A", FaultPlan::Always);
    plan.arm("server.read:A", 1);
    EXPECT_TRUE(plan.consume("server.read:A"));
    EXPECT_FALSE(plan.consume("server.read:A"));
}

TEST(FaultPlan, InjectedFailureCarriesItsNumberDescriptionAndSource) {
    const Failure failure = FaultPlan::injectedFailure();
    EXPECT_EQ(failure.number(), 1000);
    EXPECT_EQ(failure.description(), "injected failure");
    EXPECT_EQ(failure.source(), "sim");
}

}  // namespace
}  // namespace mervane::sim
