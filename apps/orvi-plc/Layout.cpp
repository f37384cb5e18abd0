/*
 * Turns the machines of a plant into comma-separated tag table rows, five per machine. writeLayout
 * tests the endpoint, the stride and the last register before it writes anything, so a refused
 * layout leaves the stream untouched. The base then moves on by one stride per machine, and Slots
 * gives each variable's place inside that block.
 */
#include "apps/orvi-plc/Layout.h"

#include "control/StationNames.h"
#include "plant/PlantError.h"

namespace mervane::plc {
namespace {

struct Slot {
    const char* piece;
    int offset;
    int count;
};

// Offsets count from the machine's base and the ranges must not overlap: datazs takes 10 to 229,
// so datazsauf sits at 230. The last offset, 460, makes MachineRegisters 461.
constexpr Slot Slots[] = {{"_orvi_zustand", 0, 1},
                          {"_orvi_datazs", 10, plant::BlockElements},
                          {"_orvi_datazsauf", 230, 1},
                          {"_orvi_datavs", 240, plant::BlockElements},
                          {"_orvi_datavsauf", 460, 1}};

}  // namespace

void writeLayout(const plant::Plant& plant, const LayoutPlace& place, std::ostream& out) {
    if (!plant.plc || plant.plc->endpoints.count(place.endpoint) == 0) {
        throw plant::PlantError(plant.file + ": plc.endpoints: no endpoint \"" + place.endpoint +
                                "\"");
    }
    if (place.stride < MachineRegisters) {
        throw plant::PlantError("--stride " + std::to_string(place.stride) +
                                ": a machine needs at least " + std::to_string(MachineRegisters) +
                                " registers");
    }
    // Widened to long long before multiplying, so the product cannot overflow an int. With base 0
    // and stride 461, 142 machines end at 461 * 141 + 460 = 65461 and fit; 143 would end at 65922.
    const long long last =
        static_cast<long long>(place.base) +
        static_cast<long long>(place.stride) * static_cast<long long>(plant.machines.size() - 1) +
        MachineRegisters - 1;
    if (place.base < 0 || last > 65535) {
        throw plant::PlantError("--base " + std::to_string(place.base) + " --stride " +
                                std::to_string(place.stride) + ": the layout of " +
                                std::to_string(plant.machines.size()) +
                                " machines runs past register 65535");
    }
    out << "# The PLC variables of " << plant.file << " on " << place.endpoint << "\n";
    out << "name,endpoint,address,count,type\n";
    int base = place.base;
    for (const plant::Machine& machine : plant.machines) {
        const std::string number = std::to_string(machine.number);
        for (const Slot& slot : Slots) {
            out << plcVariableName(machine.designation, slot.piece, number) << ',' << place.endpoint
                << ',' << base + slot.offset << ',' << slot.count << ",int16\n";
        }
        base += place.stride;
    }
}

}  // namespace mervane::plc
