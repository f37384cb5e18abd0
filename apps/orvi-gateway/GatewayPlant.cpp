#include "apps/orvi-gateway/GatewayPlant.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "base/Failure.h"
#include "hosting/texts/PlantTexts.h"
#include "plant/PlantError.h"

namespace mervane::gateway {
namespace {

namespace fs = std::filesystem;

// The texts file that ships with the program: beside it, or in the shared data of its prefix.
std::optional<std::string> shippedTexts() {
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    if (error) {
        return std::nullopt;
    }
    for (const fs::path& candidate :
         {program.parent_path() / "texts.tsv",
          program.parent_path().parent_path() / "share/mervane/texts.tsv"}) {
        if (fs::is_regular_file(candidate, error)) {
            return candidate.string();
        }
    }
    return std::nullopt;
}

std::optional<std::string> contentOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    if (!in) {
        return std::nullopt;
    }
    return content.str();
}

}  // namespace

GatewayPlant readGatewayPlant(const GatewayOptions& options) {
    GatewayPlant read;
    // The file is read twice, by the plant's reader and for its JSON here: a file replaced in
    // between is refused, so that both halves describe the same plant.
    const std::optional<std::string> content = contentOf(options.plantFile);
    try {
        read.plant = plant::loadPlant(options.plantFile);
    } catch (const plant::PlantError& refused) {
        throw StartRefused(refused.what());
    }
    if (!content || contentOf(options.plantFile) != content) {
        throw StartRefused(options.plantFile + ": changed while it was read; try again");
    }
    read.document = nlohmann::json::parse(*content);
    if (read.plant.machines.empty()) {
        throw StartRefused(options.plantFile + ": machines: the plant has no machine");
    }

    // The program's `--texts`, else the plant's `texts`, else the one that ships with the
    // program.
    std::optional<std::string> file = options.textsFile ? options.textsFile : read.plant.texts;
    if (!file) {
        file = shippedTexts();
    }
    if (!file) {
        throw StartRefused(
            "no texts file: the plant names none, none ships beside the program; "
            "give --texts FILE");
    }
    read.textsFile = *file;
    try {
        read.texts = hosting::plantTexts(*file, read.plant, "plant");
    } catch (const Failure& refused) {
        throw StartRefused(refused.description());
    }
    read.textsContent = contentOf(*file).value_or("");
    return read;
}

}  // namespace mervane::gateway
