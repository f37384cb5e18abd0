#pragma once

#include <atomic>
#include <cstddef>
#include <vector>

#include "backends/sim/SimPlc.h"
#include "hosting/simulation/SimulatedTiming.h"
#include "hosting/simulation/StationVariables.h"

namespace mervane::hosting {

// The PLC program of every station on the simulated PLC: it acknowledges each block the control
// writes to it (the block's counter goes into the counter variable of that direction) a few
// cycles after it arrived, and offers blocks of its own under a counter of its own, which the
// control takes to the server. A station's program can be stopped and run again.
class SimulatedPlcProgram {
  public:
    SimulatedPlcProgram(sim::SimPlc& plc, std::vector<StationVariables> stations,
                        SimulatedTiming timing);

    // Gives every station its PLC variables: blocks with counter 0, counters 0 and state code 0.
    void prepare();
    // A stopped station's program neither acknowledges nor offers anything. Safe from any
    // thread, beside `cycle()`.
    void setRunning(std::size_t station, bool running);
    bool running(std::size_t station) const;
    void cycle();

  private:
    struct Station {
        StationVariables variables;
        int produced = 0;
        // Cycles since a block not yet acknowledged arrived.
        int waiting = 0;
    };

    void acknowledge(Station& station);
    void produce(Station& station);

    sim::SimPlc& plc_;
    SimulatedTiming timing_;
    std::vector<Station> stations_;
    std::vector<std::atomic<bool>> stopped_;
    long long cycles_ = 0;
};

}  // namespace mervane::hosting
