/*
 * Plays the system behind the simulated server: on every timer tick each station gets a new block
 * under its own counter.
 */
#include "apps/orvi-panel/SimulatedUpstream.h"

#include "apps/orvi-panel/SimulatedBlock.h"

namespace mervane::panel {

// The counters are sized from the member, as the parameter is already moved from; this needs
// `stations_` declared before `counters_`.
SimulatedUpstream::SimulatedUpstream(sim::SimServer& server, std::vector<StationVariables> stations,
                                     int periodMilliseconds, QObject* parent)
    : QObject(parent),
      server_(server),
      stations_(std::move(stations)),
      counters_(stations_.size(), 0) {
    timer_.setInterval(periodMilliseconds);
    connect(&timer_, &QTimer::timeout, this, &SimulatedUpstream::offer);
}

void SimulatedUpstream::prepare() {
    for (const StationVariables& station : stations_) {
        server_.setValue(station.toPlc, simulatedBlock(0));
        server_.setValue(station.fromPlc, simulatedBlock(0));
    }
}

void SimulatedUpstream::offer() {
    for (std::size_t i = 0; i < stations_.size(); ++i) {
        // Counting on from prepare()'s 0, the first block offered carries 1.
        counters_[i] = nextCounter(counters_[i]);
        server_.change(stations_[i].toPlc, simulatedBlock(counters_[i]));
    }
}

}  // namespace mervane::panel
