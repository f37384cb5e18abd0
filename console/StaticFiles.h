#pragma once

#include <string_view>

namespace mervane::console {

// A file of the console's pages, built into the program so that the console needs no files
// beside it and nothing from the network.
struct StaticFile {
    std::string_view contentType;
    std::string_view content;
};

// The file called `name` ("overview.html", "console.css", ...); null for any other name.
const StaticFile* staticFile(std::string_view name);

}  // namespace mervane::console
