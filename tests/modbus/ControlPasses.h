#pragma once

#include <chrono>
#include <string>
#include <thread>

#include "ScriptedHost.h"
#include "base/Failure.h"
#include "control/Orvi.h"

namespace mervane::modbus::test {

// Passes of a control on a scripted host against peers in other processes: each moves the clock
// a second, runs what the backends posted for the control's thread, runs the pass when the timer
// is on and gives the peers `between` to answer. True once `done` holds, at most `passes` passes.
template <typename Done>
bool passUntil(script::ScriptedHost& host, Orvi& orvi, Done done, int passes,
               std::chrono::milliseconds between) {
    for (int i = 0; i < passes; ++i) {
        if (done()) {
            return true;
        }
        host.clock.advanceSeconds(1);
        host.executor.runPending();
        if (host.site.timer().Enabled()) {
            orvi.Timer_Timer();
        }
        std::this_thread::sleep_for(between);
    }
    return done();
}

// Whether the PLC variable `name` holds `value` now; a read that fails holds nothing.
inline bool plcHolds(PlcVariableAccess& plc, const std::string& name, const Variant& value) {
    try {
        return plc.ReadValue(name) == value;
    } catch (const Failure&) {
        return false;
    }
}

}  // namespace mervane::modbus::test
