#pragma once

#include <ostream>
#include <string>

#include "plant/Plant.h"

namespace mervane::plc {

// Where the layout puts the machines: on `endpoint`, the first at `base`, each next one
// `stride` registers further.
struct LayoutPlace {
    std::string endpoint;
    int base = 0;
    int stride = 461;
};

// The registers one machine needs: zustand +0, datazs +10 (220), datazsauf +230, datavs +240
// (220), datavsauf +460.
inline constexpr int MachineRegisters = 461;

// Writes a tag table for every machine of `plant` in its order; fails with a PlantError when the
// endpoint is not defined, the stride is below MachineRegisters or the layout runs past
// register 65535.
void writeLayout(const plant::Plant& plant, const LayoutPlace& place, std::ostream& out);

}  // namespace mervane::plc
