#pragma once

#include <vector>

#include "backends/sim/SimServer.h"
#include "hosting/simulation/StationVariables.h"

namespace mervane::hosting {

// The plant's upstream system on the simulated server: every so many cycles, the first at once,
// it offers each station a new block for its PLC, the order counter one higher than before, and
// the server signals the change.
class SimulatedUpstream {
  public:
    SimulatedUpstream(sim::SimServer& server, std::vector<StationVariables> stations,
                      int offerEveryCycles);

    // Gives every station its two server variables, blocks with counter 0.
    void prepare();
    void cycle();

  private:
    sim::SimServer& server_;
    std::vector<StationVariables> stations_;
    std::vector<int> offered_;
    int offerEveryCycles_;
    long long cycles_ = 0;
};

}  // namespace mervane::hosting
