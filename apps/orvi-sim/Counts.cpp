/*
 * Writes the block counters of both directions as one line of JSON.
 */
#include "apps/orvi-sim/Counts.h"

#include <nlohmann/json.hpp>

namespace mervane::simplant {

std::string Counts::jsonLine() const {
    // `ordered_json` keeps the keys in the order they are inserted; the plain type would sort them
    // by name.
    nlohmann::ordered_json line;
    line["toPlc"] = {{"offered", toPlc.offered},
                     {"taken", toPlc.taken},
                     {"torn", toPlc.torn},
                     {"lost", toPlc.lost},
                     {"duplicate", toPlc.duplicate}};
    line["fromPlc"] = {{"offered", fromPlc.offered},
                       {"received", fromPlc.received},
                       {"torn", fromPlc.torn},
                       {"lost", fromPlc.lost},
                       {"duplicate", fromPlc.duplicate}};
    // Without an indent argument, `dump` puts no line breaks into the text.
    return line.dump();
}

}  // namespace mervane::simplant
