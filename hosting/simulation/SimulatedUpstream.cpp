/*
 * Paces the blocks offered to the stations by counting calls of `cycle()`; `offered_` holds the
 * last counter of each station under the station's index in `stations_`.
 */
#include "hosting/simulation/SimulatedUpstream.h"

#include "hosting/simulation/BlockRule.h"

namespace mervane::hosting {

SimulatedUpstream::SimulatedUpstream(sim::SimServer& server, std::vector<StationVariables> stations,
                                     int offerEveryCycles)
    : server_(server),
      stations_(std::move(stations)),
      offered_(stations_.size(), 0),
      offerEveryCycles_(offerEveryCycles) {}

void SimulatedUpstream::prepare() {
    for (const StationVariables& station : stations_) {
        server_.setValue(station.toPlc, block(0));
        server_.setValue(station.fromPlc, block(0));
    }
}

void SimulatedUpstream::cycle() {
    // With a period of 20 the 1st, 21st and 41st call offer a block. A period of 0 would divide by
    // zero.
    if (cycles_++ % offerEveryCycles_ != 0) {
        return;
    }
    for (std::size_t i = 0; i < stations_.size(); ++i) {
        offered_[i] = nextCounter(offered_[i]);
        server_.change(stations_[i].toPlc, block(offered_[i]));
    }
}

}  // namespace mervane::hosting
