#pragma once

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace mervane::hosting {

// What a command did, as its result tells it:
//   {"id", "command", "ok", "error", "time"} plus "level", or "file" and "lines".
struct CommandResult {
    nlohmann::json id;
    std::string command;
    bool ok = false;
    std::optional<std::string> error;
    std::chrono::system_clock::time_point time = std::chrono::system_clock::now();
    std::optional<int> level;
    std::optional<std::string> file;
    std::optional<std::vector<std::string>> lines;
};

CommandResult refusedCommand(nlohmann::json id, std::string command, std::string error);

// The result as JSON text (invalid UTF-8 in a text as U+FFFD).
std::string resultPayload(const CommandResult& result);

}  // namespace mervane::hosting
