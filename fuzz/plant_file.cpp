// The plant file: any input gives a plant or fails as a `PlantError`. A plant's machines have
// 16-bit numbers, designations that are not empty and hold no control character, and station
// identifiers and log files of their own; its machines and language written back as JSON read as
// the same plant.
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "FuzzCheck.h"
#include "InputFile.h"
#include "control/StationNames.h"
#include "plant/Plant.h"
#include "plant/PlantError.h"

namespace {

using mervane::fuzz::check;
using mervane::plant::Machine;
using mervane::plant::Plant;

bool isInt16(int number) {
    return number >= std::numeric_limits<std::int16_t>::min() &&
           number <= std::numeric_limits<std::int16_t>::max();
}

// The cast matters where char is signed: the UTF-8 byte 0xC3 would be -61 there, below 0x20, and
// every non-ASCII name would count as holding a control character.
bool holdsControlCharacter(const std::string& text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            return true;
        }
    }
    return false;
}

const mervane::fuzz::InputFile plantFile("plant", ".json");

// Carries over the language and the machines alone, so other contents of a plant file take no part
// in the comparison after the second load.
std::string machinesAndLanguageOf(const Plant& plant) {
    nlohmann::json machines = nlohmann::json::array();
    for (const Machine& machine : plant.machines) {
        nlohmann::json entry = {{"number", machine.number},
                                {"currentMachine", machine.currentMachine},
                                {"designation", machine.designation}};
        // A machine without titles gets no `title` entry at all, rather than an empty object.
        if (!machine.titles.empty()) {
            nlohmann::json titles = nlohmann::json::object();
            for (const auto& [language, title] : machine.titles) {
                titles[std::to_string(language)] = title;
            }
            entry["title"] = titles;
        }
        machines.push_back(entry);
    }
    // `dump` throws on a string that is not valid UTF-8, and the caller does not catch that, so a
    // designation or title with broken UTF-8 ends the run as a finding.
    return nlohmann::json{{"language", plant.language}, {"machines", machines}}.dump();
}

// `stationId` is compared although it is not written to the JSON: loading has to arrive at the
// same one from the fields that are.
bool sameMachine(const Machine& a, const Machine& b) {
    return a.number == b.number && a.currentMachine == b.currentMachine &&
           a.designation == b.designation && a.titles == b.titles && a.stationId == b.stationId;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string& path =
        plantFile.holding(std::string(reinterpret_cast<const char*>(bytes), size));
    Plant plant;
    try {
        plant = mervane::plant::loadPlant(path);
    } catch (const mervane::plant::PlantError&) {
        return 0;
    }
    check(!plant.machines.empty(), "a plant has machines");
    // The language range is unsigned, 0 to 65535, unlike the signed range of the machine numbers:
    // 40000 passes here but would fail `isInt16`.
    check(plant.language >= 0 && plant.language <= 65535, "the language is a language number");
    // Both sets are local, so names from one input never clash with those of the next.
    std::set<std::string> stations;
    std::set<std::string> logFiles;
    for (const Machine& machine : plant.machines) {
        check(isInt16(machine.number) && isInt16(machine.currentMachine),
              "the machine numbers are 16-bit numbers");
        check(!machine.designation.empty() && !holdsControlCharacter(machine.designation),
              "a designation is a name");
        // `insert` gives false in `second` when the value is already there, so the second machine
        // with the same station fails.
        check(stations.insert(machine.stationId).second, "each machine has its own station");
        // Checked apart from the stations, since two different stations could still lead to one
        // file name.
        check(logFiles
                  .insert(mervane::logFileName("Orvi", machine.designation,
                                               std::to_string(machine.number)))
                  .second,
              "each machine has its own log file");
        // Reads as an implication: a machine with titles passes at once, and only one without any
        // has its title compared with its station.
        check(!machine.titles.empty() || machine.title(plant.language) == machine.stationId,
              "a machine without a title has its station as title");
    }
    // A `PlantError` is not caught here: a plant that loaded once has to load again from its own
    // values.
    const Plant again = mervane::plant::loadPlant(plantFile.holding(machinesAndLanguageOf(plant)));
    check(again.language == plant.language &&
              std::equal(again.machines.begin(), again.machines.end(), plant.machines.begin(),
                         plant.machines.end(), sameMachine),
          "the machines written back read the same");
    return 0;
}
