#include "apps/orvi-gateway/MachineGroups.h"

#include <algorithm>
#include <map>

#include "control/StationNames.h"

namespace mervane::gateway {
namespace {

std::vector<MachineGroup> byEndpoint(const plant::Plant& plant) {
    std::map<std::string, std::string, std::less<>> endpointOfTag;
    for (const plant::Tag& tag : plant.plc->tags) {
        endpointOfTag.emplace(tag.name, tag.endpoint);
    }
    std::vector<MachineGroup> groups;
    std::map<std::string, std::size_t> groupOfEndpoint;
    for (std::size_t i = 0; i < plant.machines.size(); ++i) {
        const plant::Machine& machine = plant.machines[i];
        const auto tag = endpointOfTag.find(
            plcVariableName(machine.designation, "_orvi_zustand", std::to_string(machine.number)));
        const std::string name =
            tag == endpointOfTag.end() ? "machines without a state tag" : "endpoint " + tag->second;
        const auto [group, added] = groupOfEndpoint.emplace(name, groups.size());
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
        groups[i % count].machines.push_back(i);
    }
    return groups;
}

}  // namespace

std::vector<MachineGroup> groupMachines(const plant::Plant& plant, int threads) {
    return plant.usesModbus() ? byEndpoint(plant) : spread(plant, threads);
}

}  // namespace mervane::gateway
