#pragma once

#include <optional>
#include <vector>

#include "backends/sim/SimPlc.h"
#include "backends/sim/SimServer.h"
#include "hosting/simulation/SimulatedPlcProgram.h"
#include "hosting/simulation/SimulatedTiming.h"
#include "hosting/simulation/SimulatedUpstream.h"
#include "hosting/simulation/StationVariables.h"

namespace mervane::hosting {

// The outside world of the controls on the simulated server and PLC: the upstream system that
// offers each station blocks for its PLC, and each machine's PLC program that acknowledges them
// and offers blocks of its own. Either half may be missing (a null server or PLC) where a real
// transport stands on that side. The host calls `cycle()` every `timing().cycleMilliseconds`
// from a clock of its own.
class SimulatedPlant {
  public:
    SimulatedPlant(sim::SimServer* server, sim::SimPlc* plc, std::vector<StationVariables> stations,
                   SimulatedTiming timing = {});

    // Gives every station its server and PLC variables (those of the halves there are).
    void prepare();
    // One cycle of the upstream and of every running PLC program, as far as they are there.
    void cycle();

    const SimulatedTiming& timing() const { return timing_; }
    const std::vector<StationVariables>& stations() const { return stations_; }
    // The PLC programs, for stopping and running a station's; null without a simulated PLC.
    SimulatedPlcProgram* plcProgram() { return plcProgram_ ? &*plcProgram_ : nullptr; }

  private:
    SimulatedTiming timing_;
    std::vector<StationVariables> stations_;
    std::optional<SimulatedUpstream> upstream_;
    std::optional<SimulatedPlcProgram> plcProgram_;
};

}  // namespace mervane::hosting
