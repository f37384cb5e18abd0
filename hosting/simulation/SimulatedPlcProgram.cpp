/*
 * Plays the PLC side of every station: each `cycle()` goes through the running stations,
 * acknowledges a block that has waited long enough and, once a period, writes a block of the
 * program's own. `stations_` and `stopped_` share one index, and a stopped station keeps its
 * counters until it runs again.
 */
#include "hosting/simulation/SimulatedPlcProgram.h"

#include "hosting/simulation/BlockRule.h"

namespace mervane::hosting {

SimulatedPlcProgram::SimulatedPlcProgram(sim::SimPlc& plc, std::vector<StationVariables> stations,
                                         SimulatedTiming timing)
    : plc_(plc), timing_(timing), stopped_(stations.size()) {
    for (StationVariables& variables : stations) {
        stations_.push_back(Station{std::move(variables)});
    }
}

void SimulatedPlcProgram::prepare() {
    for (const Station& station : stations_) {
        const StationVariables& v = station.variables;
        plc_.setValue(v.datazs, block(0));
        plc_.setValue(v.datazsauf, Int16(0));
        plc_.setValue(v.datavs, block(0));
        plc_.setValue(v.datavsauf, Int16(0));
        plc_.setValue(v.zustand, Int16(0));
    }
}

void SimulatedPlcProgram::setRunning(std::size_t station, bool running) {
    stopped_.at(station) = !running;
}

bool SimulatedPlcProgram::running(std::size_t station) const {
    return !stopped_.at(station);
}

void SimulatedPlcProgram::cycle() {
    // `cycles_` counts from 0, so a period of 20 produces on the 11th, 31st and 51st call. It
    // advances for stopped stations too: they miss their turn and do not catch up. The period must
    // not be 0.
    const bool produceNow =
        cycles_++ % timing_.produceEveryCycles == timing_.produceEveryCycles / 2;
    for (std::size_t i = 0; i < stations_.size(); ++i) {
        if (stopped_[i]) {
            continue;
        }
        acknowledge(stations_[i]);
        if (produceNow) {
            produce(stations_[i]);
        }
    }
}

void SimulatedPlcProgram::acknowledge(Station& station) {
    const StationVariables& v = station.variables;
    const std::optional<int> arrived = blockCounter(plc_.value(v.datazs));
    // No readable counter, the counter 0 of `prepare()` or one already acknowledged leaves nothing
    // to wait for.
    if (!arrived || *arrived == 0 || arrived == counterValue(plc_.value(v.datazsauf))) {
        station.waiting = 0;
        return;
    }
    // The cycle that first sees the block counts as one: with 4, the fourth writes the
    // acknowledgement.
    if (++station.waiting >= timing_.acknowledgeAfterCycles) {
        plc_.setValue(v.datazsauf, Int16::checked(*arrived));
        station.waiting = 0;
    }
}

void SimulatedPlcProgram::produce(Station& station) {
    station.produced = nextCounter(station.produced);
    plc_.setValue(station.variables.datavs, block(station.produced));
    plc_.setValue(station.variables.datavsauf, Int16::checked(station.produced));
}

}  // namespace mervane::hosting
