#pragma once

#include <string>
#include <vector>

#include "plant/Plant.h"

namespace mervane::hosting {

// The server and PLC variables of one machine's station, named as the control names them.
struct StationVariables {
    std::string station;
    // Server: the block offered to the PLC, and the block last taken from the PLC.
    std::string toPlc;
    std::string fromPlc;
    // PLC: block and order counter received from the server, block and order counter offered
    // to the server, and the data interface's state code.
    std::string datazs;
    std::string datazsauf;
    std::string datavs;
    std::string datavsauf;
    std::string zustand;
};

StationVariables stationVariables(const std::string& designation, int number);
// The stations of `machines`, in their order.
std::vector<StationVariables> stationVariablesOf(const std::vector<plant::Machine>& machines);

}  // namespace mervane::hosting
