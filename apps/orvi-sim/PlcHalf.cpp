/*
 * Runs the PLC side of the simulated plant: Modbus servers that hold the registers of the plant's
 * tags, and programs that work on those registers. The owner adds the poller's descriptor to its
 * poll loop, passes the results to `handle`, and calls `runTimers` by the time that method last
 * returned. A write from a client travels from the poller through its server to the programs
 * registered in `takers_` for that server and unit. Delayed replies and the programs' own output
 * are driven by `runTimers`.
 */
#include "apps/orvi-sim/PlcHalf.h"

#include <algorithm>

#include "control/StationNames.h"

namespace mervane::simplant {

// Requires `plant.plc`. The servers must exist before tags are assigned to their banks, and both
// before the programs, which hold pointers to the banks.
PlcHalf::PlcHalf(const plant::Plant& plant, std::chrono::milliseconds produceEvery, Counts& counts)
    : plant_(plant) {
    for (const auto& [name, endpoint] : plant.plc->endpoints) {
        // Endpoints with the same host and port share one server, for example units 1 and 2 behind
        // one address.
        std::unique_ptr<ModbusServer>& server = servers_[{endpoint.host, endpoint.port}];
        if (!server) {
            server = std::make_unique<ModbusServer>(endpoint.host, endpoint.port, poller_);
        }
    }
    for (const plant::Tag& tag : plant.plc->tags) {
        const plant::Endpoint& endpoint = plant.plc->endpoints.at(tag.endpoint);
        serverOf(tag.endpoint).bank(endpoint.unit).cover(tag);
    }
    for (const plant::Machine& machine : plant.machines) {
        addProgram(machine, produceEvery, counts);
    }
    for (const auto& [device, server] : servers_) {
        ModbusServer* serving = server.get();
        // The write event names just the unit, not the registers, so each program registered for
        // it checks for a new block itself. The closure keeps `this`, so this object must stay
        // where it is.
        server->onWrite([this, serving](int unit) {
            const auto found = takers_.find({serving, unit});
            if (found != takers_.end()) {
                for (PlcProgram* program : found->second) {
                    program->takeNewBlock();
                }
            }
        });
    }
}

ModbusServer& PlcHalf::serverOf(const std::string& endpointName) {
    const auto endpoint = plant_.plc->endpoints.find(endpointName);
    if (endpoint == plant_.plc->endpoints.end()) {
        throw CommandError("no endpoint " + endpointName + " in the plant");
    }
    return *servers_.at({endpoint->second.host, endpoint->second.port});
}

void PlcHalf::addProgram(const plant::Machine& machine, std::chrono::milliseconds produceEvery,
                         Counts& counts) {
    const std::string number = std::to_string(machine.number);
    // Finds the tag for one piece of the machine's variable name. The result points into the
    // plant's tag list and to a server's bank, so both must outlive it. A missing tag gives a
    // warning, not an error, so that other machines still run.
    const auto variable = [&](const char* piece) -> std::optional<PlcVariable> {
        const std::string name = plcVariableName(machine.designation, piece, number);
        const auto& tags = plant_.plc->tags;
        const auto tag = std::find_if(tags.begin(), tags.end(),
                                      [&](const plant::Tag& t) { return t.name == name; });
        if (tag == tags.end()) {
            warnings_.push_back(machine.stationId + ": no tag " + name +
                                "; its PLC program does not run");
            return std::nullopt;
        }
        const plant::Endpoint& endpoint = plant_.plc->endpoints.at(tag->endpoint);
        return PlcVariable{&*tag, &serverOf(tag->endpoint).bank(endpoint.unit), endpoint.wordOrder};
    };
    const auto datazs = variable("_orvi_datazs");
    const auto datazsauf = variable("_orvi_datazsauf");
    const auto datavs = variable("_orvi_datavs");
    const auto datavsauf = variable("_orvi_datavsauf");
    // Tested after all four lookups, so that each missing tag gets its own warning.
    if (!datazs || !datazsauf || !datavs || !datavsauf) {
        return;
    }
    if (datazsauf->tag->type != plant::TagType::Int16 ||
        datavsauf->tag->type != plant::TagType::Int16) {
        warnings_.push_back(machine.stationId +
                            ": the simulated PLC program counts with 16-bit counters only; it "
                            "does not run");
        return;
    }
    programs_.push_back(std::make_unique<PlcProgram>(
        machine.number, PlcProgram::Variables{*datazs, *datazsauf, *datavs, *datavsauf},
        produceEvery, counts, std::chrono::steady_clock::now()));
    programOfStation_[machine.stationId] = programs_.back().get();
    const plant::Endpoint& endpoint = plant_.plc->endpoints.at(datazs->tag->endpoint);
    // The program is woken by writes to the unit that holds `datazs`. Machines whose tags share
    // that unit are listed under the same key.
    takers_[{&serverOf(datazs->tag->endpoint), endpoint.unit}].push_back(programs_.back().get());
}

void PlcHalf::addPollDescriptors(std::vector<pollfd>& descriptors) const {
    descriptors.push_back({poller_.descriptor(), POLLIN, 0});
}

void PlcHalf::handle(const std::vector<pollfd>& descriptors, SteadyTime now) {
    const bool ready =
        std::any_of(descriptors.begin(), descriptors.end(), [&](const pollfd& entry) {
            return entry.fd == poller_.descriptor() && entry.revents != 0;
        });
    if (ready) {
        poller_.dispatch(now);
    }
}

// Returns the time by which it must be called again. If the programs are due at 0 ms, one offers
// next at 30 ms and a delayed reply is due at 20 ms, the result is 20 ms.
SteadyTime PlcHalf::runTimers(SteadyTime now) {
    SteadyTime next = now + std::chrono::seconds(1);
    for (const auto& [device, server] : servers_) {
        // A server with its stall cleared still counts while a parked reply waits.
        if (!server->stalling()) {
            continue;
        }
        server->replyDue(now);
        if (const auto due = server->nextDue()) {
            next = std::min(next, *due);
        }
    }
    // Offers may be moved earlier from outside (a block seen upstream), so the programs are
    // looked at again within 50 ms at the latest.
    if (now >= nextOffer_) {
        // The limit is set first and then lowered by each program's next offer, so it holds even
        // without programs.
        nextOffer_ = now + std::chrono::milliseconds(50);
        for (const auto& program : programs_) {
            program->produceIfDue(now);
            nextOffer_ = std::min(nextOffer_, program->nextOffer());
        }
    }
    return std::min(next, nextOffer_);
}

// Acts on the whole server, so other endpoints on the same host and port lose their link too.
void PlcHalf::setLink(const std::string& endpoint, bool up) {
    serverOf(endpoint).setLinkUp(up);
}

// Delays just the endpoint's own unit; others on the same server answer at once unless stalled
// themselves. `serverOf` has already refused unknown names, so `at` finds the endpoint.
void PlcHalf::setStall(const std::string& endpoint, std::chrono::milliseconds delay) {
    ModbusServer& server = serverOf(endpoint);
    server.setStall(plant_.plc->endpoints.at(endpoint).unit, delay);
}

// Null for a station that is unknown or whose program was left out with a warning.
PlcProgram* PlcHalf::program(const std::string& stationId) const {
    const auto found = programOfStation_.find(stationId);
    return found == programOfStation_.end() ? nullptr : found->second;
}

// Switches each program with this number, not just the first one found.
void PlcHalf::setProgramRunning(int number, bool running) {
    bool found = false;
    for (const auto& program : programs_) {
        if (program->number() == number) {
            program->setRunning(running);
            found = true;
        }
    }
    if (!found) {
        throw CommandError("no PLC program for machine number " + std::to_string(number));
    }
}

}  // namespace mervane::simplant
