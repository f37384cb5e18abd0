#pragma once

#include <string>

namespace mervane::panel {

// The server and PLC variables of one machine's station, as the server and the PLC program
// address them.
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

}  // namespace mervane::panel
