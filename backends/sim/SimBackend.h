#pragma once

#include "backends/sim/FaultPlan.h"
#include "backends/sim/SimPlc.h"
#include "backends/sim/SimServer.h"

namespace mervane::sim {

// The simulated outside world of the controls of one process: a communication server and a
// PLC under one fault plan. The panel embeds it as its default backend; the scripted runner
// runs its scenarios in it.
struct SimBackend {
    FaultPlan faults;
    SimServer server{faults};
    SimPlc plc{faults};

    // Sends the trace of both sides to `observer`.
    void observe(const TraceObserver& observer) {
        server.observe(observer);
        plc.observe(observer);
    }
};

}  // namespace mervane::sim
