/*
 * Reads the list of machines and derives from each designation and number the identifier and log
 * file name that must be unique in the plant. readMachines builds the machines one by one and
 * compares each with those accepted before it. A missing title is passed on as a warning, while
 * other faults end the load. The topic rules stand apart, because they apply to plants with an
 * MQTT server.
 */
#include <climits>

#include "control/StationNames.h"
#include "plant/PlantError.h"
#include "plant/PlantParts.h"

namespace mervane::plant {
namespace {

// The longest name of a file on the file systems the programs write their logs to.
constexpr std::size_t LongestFileName = NAME_MAX;

std::string indexPath(std::size_t index) {
    return "machines[" + std::to_string(index) + "]";
}

std::string logFileOf(const Machine& machine) {
    return logFileName("Orvi", machine.designation, std::to_string(machine.number));
}

void checkDesignation(const JsonFields& fields, const Machine& machine) {
    const std::string& designation = machine.designation;
    if (designation.empty()) {
        fields.fail("designation", "must not be empty");
    }
    if (holdsControlCharacter(designation)) {
        fields.fail("designation", "holds a control character");
    }
    // The limit applies to the finished log file name and counts bytes, so a UTF-8 umlaut in the
    // designation takes two.
    const std::string logFile = logFileOf(machine);
    if (logFile.size() > LongestFileName) {
        fields.fail("designation", "too long for a file name: the log file name would have " +
                                       std::to_string(logFile.size()) + " bytes, at most " +
                                       std::to_string(LongestFileName));
    }
}

std::map<int, std::string> titlesOf(const JsonFields& fields) {
    std::map<int, std::string> titles;
    // Taking the object first proves that "title" is one before its entries are walked, and gives
    // failures a path such as "machines[0].title.abc".
    const JsonFields title = fields.object("title");
    for (const auto& [key, text] : fields.raw("title").items()) {
        std::size_t used = 0;
        int language = -1;
        try {
            // std::stoi stops at the first character that is no digit: "12a" yields 12 with used
            // at 2 of 3, which the length test refuses. When it throws, language stays at -1 and
            // is refused too.
            language = std::stoi(key, &used);
        } catch (const std::exception&) {
            used = 0;
        }
        if (key.empty() || used != key.size() || language < 0 || language > 65535) {
            title.fail(key, "must be a language number from 0 to 65535");
        }
        if (!text.is_string()) {
            title.fail(key, "must be a text");
        }
        // Keys such as "7" and "07" give the same number; the one visited later replaces the
        // earlier text.
        titles[language] = text.get<std::string>();
    }
    return titles;
}

Machine machineOf(const JsonFields& fields, std::vector<std::string>& warnings) {
    fields.allowOnly({"number", "currentMachine", "designation", "title"});
    Machine machine;
    machine.number = fields.whole("number", -32768, 32767);
    // The machine's own number is the default, so it has to be read first.
    machine.currentMachine = fields.wholeOr("currentMachine", -32768, 32767, machine.number);
    machine.designation = fields.text("designation");
    // The designation is checked before the station identifier is built from it and used in
    // messages.
    checkDesignation(fields, machine);
    machine.stationId = stationId(machine.designation, std::to_string(machine.number));
    if (fields.has("title")) {
        machine.titles = titlesOf(fields);
    } else {
        warnings.push_back(fields.file() + ": " + fields.path() + " (" + machine.stationId +
                           "): no title; its station identifier stands in for it");
    }
    return machine;
}

}  // namespace

std::string Machine::title(int language) const {
    if (const auto found = titles.find(language); found != titles.end()) {
        return found->second;
    }
    // The map is ordered by language number, so the substitute is the title with the lowest one:
    // with titles for 1031 and 1033, a request for 1036 gets the one for 1031.
    return titles.empty() ? stationId : titles.begin()->second;
}

std::vector<Machine> readMachines(const JsonFields& root, std::vector<std::string>& warnings) {
    if (!root.has("machines")) {
        root.fail("machines", "missing (required)");
    }
    const nlohmann::json& list = root.raw("machines");
    if (!list.is_array() || list.empty()) {
        root.fail("machines", "must be a list of at least one machine");
    }
    std::vector<Machine> machines;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const JsonFields fields(list[i], indexPath(i), root.file());
        Machine machine = machineOf(fields, warnings);
        // Comparing with the machines already accepted covers every pair once. The failure is
        // reported at the later machine and names the earlier one.
        for (std::size_t j = 0; j < machines.size(); ++j) {
            if (machines[j].stationId == machine.stationId) {
                fields.fail("designation", "the station identifier " + machine.stationId +
                                               " is also the one of " + indexPath(j));
            }
            // Checked in addition to the station identifier, so that two machines cannot end up
            // with the same log file name.
            if (logFileOf(machines[j]) == logFileOf(machine)) {
                fields.fail("designation", "the log file " + logFileOf(machine) +
                                               " is also the one of " + indexPath(j));
            }
        }
        machines.push_back(std::move(machine));
    }
    return machines;
}

void checkMachinesForTopics(const std::vector<Machine>& machines, const std::string& file) {
    for (std::size_t i = 0; i < machines.size(); ++i) {
        // '+' and '#' are MQTT wildcards and '/' separates topic levels. Looping over a
        // std::string leaves out the literal's closing zero, which a loop over the literal itself
        // would also visit.
        for (const char c : std::string("+#/\\")) {
            if (machines[i].designation.find(c) != std::string::npos) {
                throw PlantError(file + ": " + indexPath(i) + ".designation: holds '" +
                                 std::string(1, c) +
                                 "', which would change the station's MQTT topics");
            }
        }
    }
}

}  // namespace mervane::plant
