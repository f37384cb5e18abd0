/*
 * Compares the PLC variable names the machines need with the names in the tag table. One function
 * collects the gaps, the other turns the first of them into a refusal.
 */
#include <algorithm>

#include "control/StationNames.h"
#include "plant/PlantError.h"
#include "plant/PlantParts.h"

namespace mervane::plant {

std::vector<MissingVariable> missingVariables(const Plant& plant) {
    std::vector<MissingVariable> missing;
    // This test also guards the access to plant.plc below, which is empty when the plant has no
    // such section.
    if (!plant.usesModbus()) {
        return missing;
    }
    const std::vector<Tag>& tags = plant.plc->tags;
    for (std::size_t i = 0; i < plant.machines.size(); ++i) {
        const Machine& machine = plant.machines[i];
        for (const VariablePiece& piece : VariablePieces) {
            const std::string name =
                plcVariableName(machine.designation, piece.piece, std::to_string(machine.number));
            // Names must match exactly, upper and lower case included.
            if (std::none_of(tags.begin(), tags.end(),
                             [&](const Tag& tag) { return tag.name == name; })) {
                missing.push_back({i, name});
            }
        }
    }
    return missing;
}

void checkMachineVariables(const Plant& plant) {
    const std::vector<MissingVariable> missing = missingVariables(plant);
    if (!missing.empty()) {
        // Gaps are collected in machine order, so front() belongs to the first incomplete machine.
        // Its index counts from 0, as in the other key paths.
        const Machine& machine = plant.machines[missing.front().machine];
        throw PlantError(plant.file + ": machines[" + std::to_string(missing.front().machine) +
                         "] (" + machine.stationId + "): the tag table " + plant.plc->tagsFile +
                         " has no " + missing.front().name);
    }
}

}  // namespace mervane::plant
