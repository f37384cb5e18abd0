#pragma once

#include <string>
#include <vector>

#include "plant/Plant.h"

namespace mervane::gateway {

// The machines whose controls share one thread.
struct MachineGroup {
    // The Modbus connection they use ("connection host:port"), or "thread <n>".
    std::string name;
    // Indexes into the plant's machines, in the plant file's order.
    std::vector<std::size_t> machines;
};

// Groups the machines so that a slow or dead PLC delays only the controls on it: with a Modbus
// PLC one group per Modbus connection, that is per host and port of the endpoint of the
// machine's state variable in the tag table (units behind one Modbus gateway share its
// connection and fail together); machines without that tag share one group. Otherwise the
// machines spread evenly over at most `threads` groups. No group is empty.
std::vector<MachineGroup> groupMachines(const plant::Plant& plant, int threads);

}  // namespace mervane::gateway
