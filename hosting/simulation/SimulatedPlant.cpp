/*
 * Runs the simulated halves of a plant, each built only when its server or PLC pointer is given,
 * so `prepare()` and `cycle()` pass over a half that is not there.
 */
#include "hosting/simulation/SimulatedPlant.h"

#include "hosting/simulation/BlockRule.h"

namespace mervane::hosting {

static_assert(BlockElements == plant::BlockElements, "the simulated blocks fill the plant's");

SimulatedPlant::SimulatedPlant(sim::SimServer* server, sim::SimPlc* plc,
                               std::vector<StationVariables> stations, SimulatedTiming timing)
    : timing_(timing), stations_(std::move(stations)) {
    // `stations` has been moved from by now, so both halves take their copies from the member
    // `stations_`.
    if (server != nullptr) {
        upstream_.emplace(*server, stations_, timing_.offerEveryCycles);
    }
    if (plc != nullptr) {
        plcProgram_.emplace(*plc, stations_, timing_);
    }
}

void SimulatedPlant::prepare() {
    if (upstream_) {
        upstream_->prepare();
    }
    if (plcProgram_) {
        plcProgram_->prepare();
    }
}

void SimulatedPlant::cycle() {
    if (upstream_) {
        upstream_->cycle();
    }
    if (plcProgram_) {
        plcProgram_->cycle();
    }
}

}  // namespace mervane::hosting
