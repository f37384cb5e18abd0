/*
 * Turns the exchange state into a code for the PLC, a lamp colour and two text lines. Both passes
 * first read what the PLC or the element holds now and write only on a difference, with a separate
 * trap call around each access.
 */
#include "log/ErrorReport.h"
#include "sequencer/Sequencer.h"

namespace mervane {
namespace {

// The state code for the PLC: the first matching row wins.
Int16 stateCode(const InterfaceState& s) {
    const Int16 state = s.State;
    // State 1 with any other status matches no later row and ends at the final 2.
    if (state == 1 && s.ErrorStatusValue == 1) {
        return Int16(3);
    }
    if (state == 0 || state > 5) {
        return Int16(0);
    }
    if (state == 2) {
        return Int16(1);
    }
    if (state == 3) {
        return Int16(4);
    }
    if (state == 4) {
        // The status stays readable in the code: status 3 gives 53.
        return Int16(50) + s.ErrorStatusValue;
    }
    if (state == 5) {
        return Int16(5);
    }
    return Int16(2);
}

}  // namespace

Colour lampColour(Int16 state) {
    if (state == 1) {
        return colour::Green;
    }
    if (state == 2) {
        return colour::Yellow;
    }
    // This includes states above 5, for which `stateCode` gives 0; negative states end at black.
    if (state > 2) {
        return colour::DarkRed;
    }
    return colour::Black;
}

void StatusAuswerten(InterfaceState& s, MachineStatus& machine, MachineStatus& machineWritten,
                     const std::string& callerName) {
    ReportingTrap trap(callerName, "StatusAuswerten", s.Report);
    trap([&] { machine.StatusCode = stateCode(s); });
    Int16 current;
    trap([&] { current = objectOf(s.Plc).ReadValue(s.StateVariableName).toInt16(); });
    // The comparison with the value just read restores a code that was changed in the PLC: with 3
    // written last and 0 read now, 3 goes out again although the state is the same.
    if (machine.StatusCode != machineWritten.StatusCode || machine.StatusCode != current) {
        trap([&] { objectOf(s.Plc).WriteValue(s.StateVariableName, machine.StatusCode); });
        machineWritten.StatusCode = machine.StatusCode;
    }
}

// Every property is written only when it differs from what the element shows, so a pass in
// which nothing changed repaints nothing.
void Anzeigen(InterfaceState& s, const std::string& callerName) {
    ReportingTrap trap(callerName, "Anzeigen", s.Report);
    const Colour lamp = lampColour(s.State);
    if (trap.when([&] { return objectOf(s.CommLamp).FillColor() != lamp; })) {
        trap([&] { objectOf(s.CommLamp).SetFillColor(lamp); });
    }
    if (trap.when([&] { return objectOf(s.CommTextDisplay).TextOff() != s.CommLineShown; })) {
        trap([&] { objectOf(s.CommTextDisplay).SetTextOff(s.CommLineShown); });
    }
    // With error number 0 the display is not touched, so an earlier error line stays on it.
    if (s.ErrorNumber != 0) {
        const std::string errorText = s.ErrorLineTime.text() + " " + s.ErrorLineShown;
        if (trap.when([&] { return objectOf(s.ErrorTextDisplay).TextOff() != errorText; })) {
            trap([&] { objectOf(s.ErrorTextDisplay).SetTextOff(errorText); });
        }
    }
    // Stands last because waiting ticks and clicks run inside this call; everything above has then
    // used the state as it was before them.
    trap([&] { objectOf(s.Site).DoEvents(); });
}

}  // namespace mervane
