/*
 * Drives the control's timer pass by hand to check its edges: steps without work of their own, and
 * passes after termination. The fixture initialises machine 2 with the texts it looks up already
 * set. Tests then change the working record directly and call Timer_Timer, so no real timer is
 * involved.
 */
#include <gtest/gtest.h>

#include "ScriptedHost.h"
#include "control/Orvi.h"

namespace mervane {
namespace {

class StepMachineTest : public ::testing::Test {
  protected:
    StepMachineTest() : orvi(world.services()) {
        world.site.VWLanguage().setText(1031, "@Orvi.Alpha.Part2.0", "Presse");
        world.site.VWLanguage().setText(1031, "@DataInterface.System.11", "Start");
        Int16 number(2);
        Int16 current(2);
        std::string designation = "Alpha";
        orvi.Init(number, current, designation, true);
    }

    script::ScriptedHost world;
    Orvi orvi;
};

TEST_F(StepMachineTest, StepOutsideTheKnownOnesOnlyEvaluatesAndDisplays) {
    for (const std::int16_t step : {0, 15, 50, -10}) {
        // Step and state are set afresh for each value, so that no round depends on what the
        // previous pass left.
        orvi.workingRecordForTest().Step = Int16(step);
        orvi.workingRecordForTest().State = Int16(2);
        orvi.Timer_Timer();
        EXPECT_EQ(orvi.interfaceState().Step, step);
        EXPECT_EQ(orvi.interfaceState().State, 2) << "no step work ran in step " << step;
        EXPECT_EQ(world.site.ShapeKomm().FillColor(), colour::Yellow);
        EXPECT_TRUE(world.site.timer().Enabled());
    }
}

TEST_F(StepMachineTest, PassAfterTerminationLeavesTheTimerOff) {
    bool value = true;
    orvi.Terminate(value);
    EXPECT_FALSE(world.site.timer().Enabled());
    orvi.Timer_Timer();
    EXPECT_FALSE(world.site.timer().Enabled());
    // A reset must not revive a terminated control either.
    orvi.CommandReset_Click();
    EXPECT_FALSE(world.site.timer().Enabled());
}

}  // namespace
}  // namespace mervane
