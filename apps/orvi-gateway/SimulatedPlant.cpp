/*
 * Plays the two partners of the controls, the upstream that offers blocks and the PLC programs
 * that acknowledge them and produce their own. The constructor fixes each station's names, prepare
 * sets the starting zeros and belongs before the first cycle, and cycle then does one step for
 * every station, paced by the count in cycles_. Counter 0 stands for no order yet, so following
 * skips it when it wraps.
 */
#include "apps/orvi-gateway/SimulatedPlant.h"

#include <limits>

#include "base/Failure.h"
#include "control/StationNames.h"

namespace mervane::gateway {
namespace {

constexpr int BlockUpperBound = plant::BlockElements - 1;

Variant block(int counter) {
    Array elements(VarType::Int16, 0, BlockUpperBound);
    elements.set(0, Int16::checked(counter));
    // block(3) holds 3, 94, 95 and so on; the modulo keeps these elements below 1000, well inside
    // Int16.
    for (int k = 1; k <= BlockUpperBound; ++k) {
        elements.set(k, Int16::checked((counter * 31 + k) % 1000));
    }
    return Variant(std::move(elements));
}

int following(int counter) {
    return counter >= std::numeric_limits<std::int16_t>::max() ? 1 : counter + 1;
}

// A number held by a PLC variable: a scalar, or element 0 of a block. Nothing for anything else.
std::optional<int> headOf(const std::optional<Variant>& value) {
    if (!value) {
        return std::nullopt;
    }
    try {
        if (value->isArray()) {
            const Array& elements = value->array();
            // Element 0 must lie within the bounds, so an array starting at 1 yields nothing.
            if (elements.lowerBound() > 0 || elements.upperBound() < 0) {
                return std::nullopt;
            }
            return elements.at(0).toInt32();
        }
        return value->toInt32();
    } catch (const Failure&) {
        return std::nullopt;
    }
}

}  // namespace

SimulatedPlant::SimulatedPlant(sim::SimServer* server, sim::SimPlc* plc,
                               const std::vector<plant::Machine>& machines, SimulatedTiming timing)
    : server_(server), plc_(plc), timing_(timing) {
    for (const plant::Machine& machine : machines) {
        const std::string number = std::to_string(machine.number);
        const auto variable = [&](const char* piece) {
            return plcVariableName(machine.designation, piece, number);
        };
        // The values fill Station's members by position, so their order must follow the
        // declaration.
        stations_.push_back(Station{pathToPlc(machine.stationId), pathFromPlc(machine.stationId),
                                    variable("_orvi_zustand"), variable("_orvi_datazs"),
                                    variable("_orvi_datazsauf"), variable("_orvi_datavs"),
                                    variable("_orvi_datavsauf")});
    }
}

void SimulatedPlant::prepare() {
    for (const Station& station : stations_) {
        if (server_ != nullptr) {
            server_->setValue(station.toPlc, block(0));
            server_->setValue(station.fromPlc, block(0));
        }
        if (plc_ != nullptr) {
            plc_->setValue(station.zustand, Int16(0));
            plc_->setValue(station.datazs, block(0));
            plc_->setValue(station.datazsauf, Int16(0));
            plc_->setValue(station.datavs, block(0));
            plc_->setValue(station.datavsauf, Int16(0));
        }
    }
}

void SimulatedPlant::cycle() {
    const bool offer = server_ != nullptr && cycles_ % timing_.offerEveryCycles == 0;
    // With the default 20 this is true in cycles 10, 30, 50, while offer is true in 0, 20, 40, so
    // the two do not fall together.
    const bool produce =
        plc_ != nullptr && cycles_ % timing_.produceEveryCycles == timing_.produceEveryCycles / 2;
    ++cycles_;
    for (Station& station : stations_) {
        if (offer) {
            station.offered = following(station.offered);
            server_->change(station.toPlc, block(station.offered));
        }
        if (plc_ != nullptr) {
            acknowledge(station);
        }
        if (produce) {
            station.produced = following(station.produced);
            // The block is written before its counter, so datavsauf does not show a number whose
            // block is not yet there.
            plc_->setValue(station.datavs, block(station.produced));
            plc_->setValue(station.datavsauf, Int16::checked(station.produced));
        }
    }
}

void SimulatedPlant::acknowledge(Station& station) {
    const std::optional<int> arrived = headOf(plc_->value(station.datazs));
    // Nothing is due for an unreadable block, for counter 0 or for a counter already in datazsauf,
    // and the wait starts over.
    if (!arrived || *arrived == 0 || arrived == headOf(plc_->value(station.datazsauf))) {
        station.waiting = 0;
        return;
    }
    // With the default 4, the first cycle that sees the block counts 1 and the fourth acknowledges
    // it.
    if (++station.waiting >= timing_.acknowledgeAfterCycles) {
        plc_->setValue(station.datazsauf, Int16::checked(*arrived));
        station.waiting = 0;
    }
}

}  // namespace mervane::gateway
