/*
 * Translates the pane's switches into the simulated backend's fault plan, whose targets are
 * strings made of an operation and a variable name. The status answer bypasses the plan and is set
 * on the server itself.
 */
#include "apps/orvi-panel/StationFaults.h"

namespace mervane::panel {

void StationFaults::setStatusAnswer(std::optional<int> answer) {
    if (answer) {
        backend_.server.setErrorStatus(variables_.station, std::int32_t{*answer});
    } else {
        backend_.server.failErrorStatus(variables_.station);
    }
}

void StationFaults::setServerReadsFail(bool fail) {
    arm("server.read:" + variables_.toPlc, fail);
    arm("server.read:" + variables_.fromPlc, fail);
}

void StationFaults::setServerWritesFail(bool fail) {
    arm("server.write:" + variables_.toPlc, fail);
    arm("server.write:" + variables_.fromPlc, fail);
}

void StationFaults::setPlcFails(bool fail) {
    // An unreachable PLC means that reads and writes of all five variables fail together; a
    // variable left out would still respond.
    for (const std::string* name : {&variables_.datazs, &variables_.datazsauf, &variables_.datavs,
                                    &variables_.datavsauf, &variables_.zustand}) {
        arm("plc.read:" + *name, fail);
        arm("plc.write:" + *name, fail);
    }
}

void StationFaults::arm(const std::string& target, bool fail) {
    backend_.faults.arm(target, fail ? sim::FaultPlan::Always : 0);
}

void setConnectionsRefused(sim::SimBackend& backend, bool refuse) {
    // The target names no station, so this fault affects the whole backend.
    backend.faults.arm("server.create.ServerObject", refuse ? sim::FaultPlan::Always : 0);
}

}  // namespace mervane::panel
