/*
 * Derives all names of a station from the machine's designation and number, so that everything
 * using them addresses the same variables.
 */
#include "apps/orvi-panel/StationVariables.h"

#include "control/StationNames.h"

namespace mervane::panel {

StationVariables stationVariables(const std::string& designation, int number) {
    const std::string digits = std::to_string(number);
    const std::string station = stationId(designation, digits);
    // The values are matched to the struct's fields by position. Since all are strings, a changed
    // order would still compile but swap variables.
    return StationVariables{station,
                            pathToPlc(station),
                            pathFromPlc(station),
                            plcVariableName(designation, "_orvi_datazs", digits),
                            plcVariableName(designation, "_orvi_datazsauf", digits),
                            plcVariableName(designation, "_orvi_datavs", digits),
                            plcVariableName(designation, "_orvi_datavsauf", digits),
                            plcVariableName(designation, "_orvi_zustand", digits)};
}

}  // namespace mervane::panel
