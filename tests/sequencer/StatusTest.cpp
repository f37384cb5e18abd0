/*
 * Checks how the sequencer turns the interface state and error status into one status code for the
 * PLC, and how it shows the state on the lamp and in the error line. The fixture links a working
 * record to the simulated PLC, clock and site. `evaluate` runs the status step and returns the
 * code, while the display tests set the record and call Anzeigen directly. PLC accesses and error
 * reports are read back from the world's trace.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "ScriptedHost.h"
#include "sequencer/Sequencer.h"

namespace mervane {
namespace {

// The tests use one name for the record, the simulated PLC and the expected trace lines, so they
// cannot drift apart.
constexpr const char* StateVariable = "Ch1.Alpha_T_orvi<.mAlpha_orvi_zustand2>";

// A working record as `Init` leaves it, on the scripted host.
class StatusTest : public ::testing::Test {
  protected:
    // The record holds plain pointers into `world`, which is declared first and so outlives it.
    // The variable gets a value at once so that the PLC has something to read back.
    StatusTest() {
        state.ObjectName = "Orvi";
        state.StateVariableName = StateVariable;
        state.TimeSource = &world.clock;
        state.Plc = &world.backend.plc;
        state.Site = &world.site;
        state.CommLamp = &world.site.ShapeKomm();
        state.CommTextDisplay = &world.site.KommText();
        state.ErrorTextDisplay = &world.site.FehlerText();
        world.backend.plc.setValue(StateVariable, Int16(0));
    }

    // `machine` and `written` carry over from call to call within a test, so the result can depend
    // on earlier calls, as the tests for unchanged and overflowing codes need.
    Int16 evaluate(std::int16_t stateValue, std::int16_t errorStatus) {
        state.State = Int16(stateValue);
        state.ErrorStatusValue = Int16(errorStatus);
        StatusAuswerten(state, machine, written, "Orvi.Timer_Timer");
        return machine.StatusCode;
    }

    bool traced(const std::string& line) const {
        const auto& lines = world.trace.lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    script::ScriptedHost world;
    InterfaceState state;
    MachineStatus machine;
    MachineStatus written;
};

TEST_F(StatusTest, StateCodeFollowsStateAndErrorStatus) {
    struct Case {
        std::int16_t state;
        std::int16_t errorStatus;
        std::int16_t code;
    };
    // In state 4 the code is 50 plus the error status: 2 gives 52 and -3 gives 47. In state 1 the
    // error status decides between 3 (for 1) and 2 (for 0); in state 0 a status of 7 changes
    // nothing.
    const Case cases[] = {
        {1, 1, 3},  {0, 7, 0},   {6, 1, 0}, {2, 1, 1}, {3, 1, 4},
        {4, 2, 52}, {4, -3, 47}, {5, 1, 5}, {1, 0, 2}, {-1, 1, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(evaluate(c.state, c.errorStatus), c.code)
            << "State " << c.state << ", error status " << c.errorStatus;
        // The code has to reach the PLC variable too, not just the record.
        EXPECT_EQ(world.backend.plc.value(StateVariable), Variant(Int16(c.code)));
    }
}

TEST_F(StatusTest, WritesOnlyWhenTheCodeOrThePlcValueDiffers) {
    evaluate(2, 0);
    world.trace.line("-- mark");
    evaluate(2, 0);
    // The second pass still reads the variable, but the read is the last line: code 1 is there
    // already and is not written again.
    EXPECT_EQ(world.trace.lines().back(), std::string("plc read ") + StateVariable);

    // Another program wrote the variable: written again although the code did not change.
    world.backend.plc.setValue(StateVariable, Int16(9));
    evaluate(2, 0);
    EXPECT_EQ(world.trace.lines().back(), std::string("plc write ") + StateVariable + " i16:1");
}

TEST_F(StatusTest, CodeThatOverflowsKeepsThePreviousCodeAndIsReported) {
    evaluate(2, 0);
    // 50 + 32767 is 32817, more than a 16-bit number holds. The code stays at the 1 from the call
    // before, and the overflow is reported instead of thrown at the caller.
    EXPECT_EQ(evaluate(4, 32767), 1);
    EXPECT_TRUE(
        traced("report true 6 Mervane \"Overflow\" \"###U:### ###B:false### ###F:0###"
               "Orvi.Timer_Timer.StatusAuswerten\""));
}

TEST_F(StatusTest, LampColourFollowsTheState) {
    struct Case {
        std::int16_t state;
        Colour colour;
    };
    // Negative and zero states both leave the lamp black, and states 3 and 5 share dark red.
    const Case cases[] = {{-1, colour::Black}, {0, colour::Black},   {1, colour::Green},
                          {2, colour::Yellow}, {3, colour::DarkRed}, {5, colour::DarkRed}};
    for (const Case& c : cases) {
        // Anzeigen takes the colour from the state itself; no status code is worked out here.
        state.State = Int16(c.state);
        Anzeigen(state, "Orvi.Timer_Timer");
        EXPECT_EQ(world.site.ShapeKomm().FillColor(), c.colour) << "State " << c.state;
    }
}

TEST_F(StatusTest, ErrorDisplayIsLeftAloneUntilTheFirstErrorLine) {
    // A line and its time are set but the error number is not, so the display must stay as it was.
    state.ErrorLineShown = "#4: lost";
    state.ErrorLineTime = DateTime::fromCalendar({1899, 12, 30, 6, 0, 2}).timeOfDay();
    Anzeigen(state, "Orvi.Timer_Timer");
    EXPECT_EQ(world.site.FehlerText().TextOff(), "");

    // With an error number the display shows the stored time followed by the stored line.
    state.ErrorNumber = Int16(4);
    Anzeigen(state, "Orvi.Timer_Timer");
    EXPECT_EQ(world.site.FehlerText().TextOff(), "06:00:02 #4: lost");
}

}  // namespace
}  // namespace mervane
