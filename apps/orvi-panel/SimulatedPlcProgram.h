#pragma once

#include <QObject>
#include <QTimer>
#include <vector>

#include "apps/orvi-panel/StationVariables.h"
#include "backends/sim/SimPlc.h"

namespace mervane::panel {

// How fast the simulated PLC program works, in ticks of its cycle.
struct PlcTiming {
    int cycleMilliseconds = 250;
    // A block received from the server is acknowledged this many cycles after it arrived.
    int acknowledgeAfterCycles = 4;
    // The PLC offers a block of its own every so many cycles.
    int produceEveryCycles = 16;
};

// The PLC program of every station: it acknowledges each block that the control writes to it
// (the block's counter goes into the counter variable of that direction) after a short delay,
// and offers blocks of its own under a counter of its own, which the control takes to the server.
class SimulatedPlcProgram : public QObject {
    Q_OBJECT

  public:
    SimulatedPlcProgram(sim::SimPlc& plc, std::vector<StationVariables> stations, PlcTiming timing,
                        QObject* parent = nullptr);

    // Gives every station its PLC variables: empty blocks, counters 0 and state code 0.
    void prepare();
    void start() { timer_.start(); }
    // A stopped station's program neither acknowledges nor offers anything.
    void setRunning(std::size_t station, bool running);
    // One cycle of the program of every running station.
    void cycle();

  private:
    struct Station {
        StationVariables variables;
        bool running = true;
        int produced = 0;
        int cyclesSinceProduced = 0;
        // Cycles since a block not yet acknowledged arrived; -1 while there is none.
        int cyclesWaiting = -1;
    };

    void receive(Station& station);
    void produce(Station& station);

    sim::SimPlc& plc_;
    std::vector<Station> stations_;
    PlcTiming timing_;
    QTimer timer_;
};

}  // namespace mervane::panel
