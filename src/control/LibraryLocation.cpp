/*
 * Finds the folder of the control library by looking up which mapped file contains the address of
 * one of its own functions, unless the environment names a folder.
 */
#include "control/LibraryLocation.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace mervane {
namespace {

// The file mapped at `address` in this process, read from the process's memory map.
std::string fileMappedAt(std::uintptr_t address) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        std::istringstream fields(line);
        std::string range, permissions, offset, device, inode, path;
        fields >> range >> permissions >> offset >> device >> inode;
        // The rest of the line is taken whole, so a path with spaces survives. Anonymous memory
        // leaves it empty, and entries such as "[heap]" fail the slash test.
        std::getline(fields >> std::ws, path);
        const auto dash = range.find('-');
        if (dash == std::string::npos || path.empty() || path.front() != '/') {
            continue;
        }
        const auto low = std::stoull(range.substr(0, dash), nullptr, 16);
        const auto high = std::stoull(range.substr(dash + 1), nullptr, 16);
        // The end is exclusive: in 1000-2000, address 1000 matches and 2000 does not.
        if (address >= low && address < high) {
            return path;
        }
    }
    return {};
}

}  // namespace

std::string controlLibraryFolder() {
    if (const char* overridden = std::getenv("MERVANE_LIBRARY_DIR")) {
        // A variable set to an empty text counts as not set.
        if (*overridden != '\0') {
            return overridden;
        }
    }
    const auto here = reinterpret_cast<std::uintptr_t>(&controlLibraryFolder);
    const std::string library = fileMappedAt(here);
    // Reached when the map cannot be read or names no file for the address.
    if (library.empty()) {
        return std::filesystem::current_path().string();
    }
    return std::filesystem::path(library).parent_path().string();
}

}  // namespace mervane
