#pragma once

#include "hosting/texts/TextDatabase.h"
#include "plant/Plant.h"

namespace mervane::testing {

// A plant of one machine, Alpha 1, without server or PLC: the built-in simulation.
inline plant::Plant onePlant() {
    plant::Plant plant;
    plant::Machine machine;
    machine.number = 1;
    machine.currentMachine = 1;
    machine.designation = "Alpha";
    machine.stationId = "Alpha_Orvi_1";
    plant.machines.push_back(machine);
    return plant;
}

// The shipped texts with the machine's title, as a host adds it.
inline textdb::TextDatabase textsWithTitle() {
    textdb::TextDatabase texts =
        textdb::TextDatabase::load(MERVANE_SOURCE_DIR "/apps/orvi-panel/texts.tsv");
    texts.set("@Orvi.Alpha.Part1.0", 1031, "Presse Linie 1");
    return texts;
}

}  // namespace mervane::testing
