#include "apps/orvi-panel/StationVariables.h"

namespace mervane::panel {
namespace {

std::string plcVariable(const std::string& designation, const char* piece,
                        const std::string& number) {
    return "Ch1." + designation + "_T_orvi<.m" + designation + "_orvi_" + piece + number + ">";
}

}  // namespace

StationVariables stationVariables(const std::string& designation, int number) {
    const std::string digits = std::to_string(number);
    const std::string station = designation + "_Orvi_" + digits;
    return StationVariables{station,
                            station + "\\Data_ToPlc",
                            station + "\\Data_FromPlc",
                            plcVariable(designation, "datazs", digits),
                            plcVariable(designation, "datazsauf", digits),
                            plcVariable(designation, "datavs", digits),
                            plcVariable(designation, "datavsauf", digits),
                            plcVariable(designation, "zustand", digits)};
}

}  // namespace mervane::panel
