#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace mervane::hosting {

// The operator's commands: the control's three buttons.
enum class CommandKind { Reset, Level, LogFile };

// A command as an operator's tool sends it:
//   {"command": "reset" | "level" | "logFile", "id": <string or number>, "level": 0..3}
// `id` is optional and echoed in the result; `level` only with "level".
struct CommandRequest {
    nlohmann::json id;  // null when the body has none
    CommandKind kind = CommandKind::Reset;
    // The caption the level button is to show; nothing for one click.
    std::optional<int> level;
};

// The largest body taken; a longer one is malformed.
constexpr std::size_t MaxCommandBody = 4096;

// What reading a body gave: the request, or why it is malformed with what could be read of it
// (its `id` and `command`) for the result.
struct ParsedCommand {
    std::optional<CommandRequest> request;
    std::string error;
    nlohmann::json id;
    std::string command;
};

ParsedCommand parseCommand(std::string_view body);

// "reset", "level", "logFile".
std::string commandName(CommandKind kind);

}  // namespace mervane::hosting
