/*
 * Loads the whole plant: the file is parsed, the root keys are checked, and the section readers
 * fill the Plant one after the other. Machines come first, because the rules that a server or PLC
 * section adds are checked against them. The first failure ends the load with an exception, so a
 * caller gets a complete Plant or none.
 */
#include <filesystem>
#include <fstream>
#include <sstream>

#include "plant/PlantError.h"
#include "plant/PlantParts.h"

namespace mervane::plant {

std::string resolvedPath(const std::string& folder, const std::string& path) {
    const std::filesystem::path given(path);
    // For a plant file given as a bare name the folder is empty, and the path stays relative to
    // the working folder.
    return given.is_absolute() ? path : (std::filesystem::path(folder) / given).string();
}

bool holdsControlCharacter(const std::string& text) {
    for (const char c : text) {
        // Where char is signed, the bytes of UTF-8 letters are negative and would pass for control
        // characters: 0xC3 would compare as -61.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            return true;
        }
    }
    return false;
}

Plant loadPlant(const std::string& path, LoadOptions options) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw PlantError(path + ": cannot be read");
    }
    std::stringstream content;
    content << in.rdbuf();
    nlohmann::json document;
    try {
        document = nlohmann::json::parse(content.str());
    } catch (const nlohmann::json::exception& error) {
        // Besides a syntax error, the parser refuses a number beyond every double (1e400) with
        // an out-of-range error of its own.
        throw PlantError(path + ": not valid JSON: " + error.what());
    }

    const std::string folder = std::filesystem::path(path).parent_path().string();
    Plant plant;
    // Set before root is made, as root and the objects taken from it refer to this string.
    plant.file = path;
    const JsonFields root(document, "", plant.file);
    root.allowOnly({"language", "texts", "machines", "server", "plc", "http"});
    plant.language = root.wholeOr("language", 0, 65535, plant.language);
    if (const auto texts = root.optionalText("texts")) {
        plant.texts = resolvedPath(folder, *texts);
    }
    plant.machines = readMachines(root, plant.warnings);
    if (root.has("server")) {
        plant.server = readServer(root.object("server"), folder);
        if (plant.usesMqtt()) {
            checkMachinesForTopics(plant.machines, plant.file);
        }
    }
    if (root.has("plc")) {
        plant.plc = readPlc(root.object("plc"), folder, options);
        if (plant.usesModbus()) {
            checkMachinesForTagTable(plant.machines, plant.file);
            // Without the table its tag list is empty and every variable would count as missing,
            // so this check needs both options.
            if (options.readTagTable && options.requireMachineVariables) {
                checkMachineVariables(plant);
            }
        }
    }
    if (root.has("http")) {
        plant.http = readHttp(root.object("http"), folder);
    }
    return plant;
}

}  // namespace mervane::plant
