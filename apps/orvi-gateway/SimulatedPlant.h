#pragma once

#include <optional>
#include <string>
#include <vector>

#include "backends/sim/SimPlc.h"
#include "backends/sim/SimServer.h"
#include "plant/Plant.h"

namespace mervane::gateway {

// How the simulated plant's programs pace themselves, in cycles of its clock.
struct SimulatedTiming {
    int cycleMilliseconds = 250;
    // The upstream offers each station a new block every so many cycles, the first at once.
    int offerEveryCycles = 20;
    // The PLC acknowledges a block that many cycles after it arrived.
    int acknowledgeAfterCycles = 4;
    // The PLC offers a block of its own every so many cycles, the first half a period in.
    int produceEveryCycles = 20;
};

// The outside world of the controls on the simulated server and PLC: the upstream system that
// offers each station blocks for its PLC, and each machine's PLC program that acknowledges
// them and offers blocks of its own. Either half may be missing (a null server or PLC), when
// a real transport stands on that side. A block has its order counter in element 0 (1 to 32767,
// then 1 again) and element k = (counter * 31 + k) mod 1000, so that anyone can check it.
class SimulatedPlant {
  public:
    SimulatedPlant(sim::SimServer* server, sim::SimPlc* plc,
                   const std::vector<plant::Machine>& machines, SimulatedTiming timing);

    // Gives every station its server and PLC variables (those of the halves there are): blocks
    // with counter 0, counters 0.
    void prepare();
    // One cycle of the upstream and of every PLC program, as far as they are there.
    void cycle();

    const SimulatedTiming& timing() const { return timing_; }

  private:
    struct Station {
        std::string toPlc;
        std::string fromPlc;
        std::string zustand;
        std::string datazs;
        std::string datazsauf;
        std::string datavs;
        std::string datavsauf;
        int offered = 0;
        int produced = 0;
        // Cycles since a block not yet acknowledged arrived at the PLC.
        int waiting = 0;
    };

    void acknowledge(Station& station);

    sim::SimServer* server_;
    sim::SimPlc* plc_;
    SimulatedTiming timing_;
    std::vector<Station> stations_;
    long long cycles_ = 0;
};

}  // namespace mervane::gateway
