/*
 * Decides which machines are worked on together: by the connection of their state variable when
 * the plant uses Modbus, otherwise dealt out in turn. Both ways put each machine's index into
 * exactly one group, in rising order, and create a group only when there is a machine for it.
 */
#include "apps/orvi-gateway/MachineGroups.h"

#include <algorithm>
#include <map>

#include "control/StationNames.h"

namespace mervane::gateway {
namespace {

std::vector<MachineGroup> byConnection(const plant::Plant& plant) {
    std::map<std::string, std::string, std::less<>> connectionOfTag;
    for (const plant::Tag& tag : plant.plc->tags) {
        const auto endpoint = plant.plc->endpoints.find(tag.endpoint);
        // A tag whose endpoint is not in the table gets no connection, so its machine lands in the
        // group for machines without a state tag.
        if (endpoint != plant.plc->endpoints.end()) {
            connectionOfTag.emplace(
                tag.name, endpoint->second.host + ":" + std::to_string(endpoint->second.port));
        }
    }
    std::vector<MachineGroup> groups;
    std::map<std::string, std::size_t> groupOfConnection;
    for (std::size_t i = 0; i < plant.machines.size(); ++i) {
        const plant::Machine& machine = plant.machines[i];
        const auto tag = connectionOfTag.find(
            plcVariableName(machine.designation, "_orvi_zustand", std::to_string(machine.number)));
        const std::string name = tag == connectionOfTag.end() ? "machines without a state tag"
                                                              : "connection " + tag->second;
        const auto [group, added] = groupOfConnection.emplace(name, groups.size());
        if (added) {
            groups.push_back(MachineGroup{name, {}});
        }
        groups[group->second].machines.push_back(i);
    }
    return groups;
}

std::vector<MachineGroup> spread(const plant::Plant& plant, int threads) {
    const std::size_t count =
        std::min(plant.machines.size(), static_cast<std::size_t>(std::max(threads, 1)));
    std::vector<MachineGroup> groups;
    for (std::size_t g = 0; g < count; ++g) {
        groups.push_back(MachineGroup{"thread " + std::to_string(g + 1), {}});
    }
    for (std::size_t i = 0; i < plant.machines.size(); ++i) {
        // With 5 machines and 2 threads the groups get 0, 2, 4 and 1, 3; without machines count is
        // 0 and this division is not reached.
        groups[i % count].machines.push_back(i);
    }
    return groups;
}

}  // namespace

std::vector<MachineGroup> groupMachines(const plant::Plant& plant, int threads) {
    return plant.usesModbus() ? byConnection(plant) : spread(plant, threads);
}

}  // namespace mervane::gateway
