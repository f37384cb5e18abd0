#pragma once

#include <QObject>
#include <QTimer>
#include <vector>

#include "apps/orvi-panel/StationVariables.h"
#include "backends/sim/SimServer.h"

namespace mervane::panel {

// The plant's upstream system on the simulated server: every period it offers each station a
// new block for its PLC, the order counter at the head one higher than before, and the server
// signals the change.
class SimulatedUpstream : public QObject {
    Q_OBJECT

  public:
    SimulatedUpstream(sim::SimServer& server, std::vector<StationVariables> stations,
                      int periodMilliseconds, QObject* parent = nullptr);

    // Gives every station its two server variables: an empty block with counter 0 for the PLC,
    // and an empty block for what comes from the PLC.
    void prepare();
    void start() { timer_.start(); }
    // Offers each station its next block.
    void offer();

  private:
    sim::SimServer& server_;
    std::vector<StationVariables> stations_;
    std::vector<int> counters_;
    QTimer timer_;
};

}  // namespace mervane::panel
