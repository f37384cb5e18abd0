#include "ObservedFiles.h"

#include <filesystem>
#include <sstream>

#include "base/FileContent.h"

namespace mervane::script {

void ObservedFiles::watchLog(const std::string& path) {
    if (!path.empty()) {
        // One file under two spellings ("a//b" and "a/b") is watched once.
        logs_.try_emplace(std::filesystem::path(path).lexically_normal().string());
    }
}

void ObservedFiles::look() {
    for (auto& [path, seen] : logs_) {
        lookAtLog(path, seen);
    }
}

void ObservedFiles::lookAtLog(const std::string& path, std::string& seen) {
    const std::string content = readFileContent(path).value_or("");
    const std::string name = std::filesystem::path(path).filename().string();
    if (!content.starts_with(seen)) {
        trace_.line("log " + name + " rewritten");
        seen.clear();
    }
    // Only complete lines count; a line still being written is taken at a later look.
    const auto end = content.rfind('\n');
    if (end == std::string::npos || end + 1 <= seen.size()) {
        return;
    }
    std::istringstream added(content.substr(seen.size(), end + 1 - seen.size()));
    for (std::string line; std::getline(added, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        trace_.line("log " + name + " " + line);
    }
    seen = content.substr(0, end + 1);
}

}  // namespace mervane::script
