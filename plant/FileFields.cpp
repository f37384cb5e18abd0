/*
 * Turns a key that names a file into a usable path or into the secret on that file's first line.
 */
#include "plant/FileFields.h"

#include <fstream>

#include "plant/PlantParts.h"

namespace mervane::plant {

std::optional<std::string> readableFile(const JsonFields& fields, const char* key,
                                        const std::string& folder) {
    const auto given = fields.optionalText(key);
    if (!given) {
        return std::nullopt;
    }
    const std::string path = resolvedPath(folder, *given);
    // The temporary stream opens the file just to prove it can be read and closes it again at
    // once.
    if (!std::ifstream(path)) {
        fields.fail(key, "cannot read " + path);
    }
    return path;
}

std::string firstLineOf(const JsonFields& fields, const char* key, const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string line;
    if (!in || !std::getline(in, line)) {
        fields.fail(key, "cannot read a first line from " + path);
    }
    // Binary mode keeps the '\r' of a CRLF file; left in place it would become part of the secret.
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

}  // namespace mervane::plant
