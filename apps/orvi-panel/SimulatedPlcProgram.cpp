/*
 * Plays the PLC side of the block exchange for every station, driven by one timer. Each cycle
 * first looks at the block written to the station and acknowledges it after a delay, then counts
 * towards the station's own next block. The two directions share only the station's running flag.
 * The variables are expected to be set by prepare() before the timer starts.
 */
#include "apps/orvi-panel/SimulatedPlcProgram.h"

#include "apps/orvi-panel/SimulatedBlock.h"

namespace mervane::panel {

SimulatedPlcProgram::SimulatedPlcProgram(sim::SimPlc& plc, std::vector<StationVariables> stations,
                                         PlcTiming timing, QObject* parent)
    : QObject(parent), plc_(plc), timing_(timing) {
    for (StationVariables& variables : stations) {
        stations_.push_back(Station{std::move(variables)});
    }
    timer_.setInterval(timing_.cycleMilliseconds);
    connect(&timer_, &QTimer::timeout, this, &SimulatedPlcProgram::cycle);
}

void SimulatedPlcProgram::prepare() {
    for (const Station& station : stations_) {
        const StationVariables& v = station.variables;
        plc_.setValue(v.datazs, simulatedBlock(0));
        plc_.setValue(v.datazsauf, Int16(0));
        plc_.setValue(v.datavs, simulatedBlock(0));
        plc_.setValue(v.datavsauf, Int16(0));
        plc_.setValue(v.zustand, Int16(0));
    }
}

// Stopping freezes both cycle counts, so a block that was waiting resumes its delay where it
// stood. An index beyond the stations throws std::out_of_range.
void SimulatedPlcProgram::setRunning(std::size_t station, bool running) {
    stations_.at(station).running = running;
}

void SimulatedPlcProgram::cycle() {
    for (Station& station : stations_) {
        if (station.running) {
            receive(station);
            produce(station);
        }
    }
}

void SimulatedPlcProgram::receive(Station& station) {
    const StationVariables& v = station.variables;
    const std::optional<int> block = blockCounter(plc_.value(v.datazs));
    const std::optional<int> acknowledged = counterValue(plc_.value(v.datazsauf));
    // A counter variable that holds no number never equals a block's counter, so that block counts
    // as unacknowledged.
    if (!block || block == acknowledged) {
        station.cyclesWaiting = -1;
        return;
    }
    // The count starts at -1, so the cycle that first sees a block makes it 0; with the default 4
    // the acknowledgement comes four cycles later.
    if (++station.cyclesWaiting >= timing_.acknowledgeAfterCycles) {
        plc_.setValue(v.datazsauf, Int16::checked(*block));
        station.cyclesWaiting = -1;
    }
}

void SimulatedPlcProgram::produce(Station& station) {
    if (++station.cyclesSinceProduced < timing_.produceEveryCycles) {
        return;
    }
    station.cyclesSinceProduced = 0;
    station.produced = nextCounter(station.produced);
    // The block goes before its counter, so that whoever sees the new counter finds the matching
    // block in place.
    plc_.setValue(station.variables.datavs, simulatedBlock(station.produced));
    plc_.setValue(station.variables.datavsauf, Int16::checked(station.produced));
}

}  // namespace mervane::panel
