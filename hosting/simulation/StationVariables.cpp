/*
 * Builds the variable names of each station from its machine's designation and number, through the
 * naming functions declared with the control's station names.
 */
#include "hosting/simulation/StationVariables.h"

#include "control/StationNames.h"

namespace mervane::hosting {

StationVariables stationVariables(const std::string& designation, int number) {
    const std::string digits = std::to_string(number);
    const std::string station = stationId(designation, digits);
    // The values follow the field order of the struct. All are strings, so a swapped pair would
    // still compile and mix up two variables.
    return StationVariables{station,
                            pathToPlc(station),
                            pathFromPlc(station),
                            plcVariableName(designation, "_orvi_datazs", digits),
                            plcVariableName(designation, "_orvi_datazsauf", digits),
                            plcVariableName(designation, "_orvi_datavs", digits),
                            plcVariableName(designation, "_orvi_datavsauf", digits),
                            plcVariableName(designation, "_orvi_zustand", digits)};
}

// Station i belongs to machine i, also with duplicates.
std::vector<StationVariables> stationVariablesOf(const std::vector<plant::Machine>& machines) {
    std::vector<StationVariables> stations;
    for (const plant::Machine& machine : machines) {
        stations.push_back(stationVariables(machine.designation, machine.number));
    }
    return stations;
}

}  // namespace mervane::hosting
