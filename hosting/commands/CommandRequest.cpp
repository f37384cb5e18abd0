/*
 * Checks a command body from its size through its JSON syntax to its single keys, and stops at the
 * first fault. The id and command are stored as soon as each is read, so a later fault still
 * returns them for the result. A request is set only once every check has passed.
 */
#include "hosting/commands/CommandRequest.h"

namespace mervane::hosting {
namespace {

// The refusal text in `parseCommand` spells out 0 to 3, so the two must change together.
constexpr int HighestLevel = 3;

// Compares with `commandName`, so case matters. A new kind must also join this list, or its name
// stays unknown.
std::optional<CommandKind> kindNamed(const std::string& name) {
    for (const CommandKind kind : {CommandKind::Reset, CommandKind::Level, CommandKind::LogFile}) {
        if (commandName(kind) == name) {
            return kind;
        }
    }
    return std::nullopt;
}

ParsedCommand malformed(ParsedCommand parsed, std::string error) {
    parsed.request.reset();
    parsed.error = std::move(error);
    return parsed;
}

}  // namespace

std::string commandName(CommandKind kind) {
    switch (kind) {
        case CommandKind::Reset:
            return "reset";
        case CommandKind::Level:
            return "level";
        case CommandKind::LogFile:
            return "logFile";
    }
    return {};
}

ParsedCommand parseCommand(std::string_view body) {
    ParsedCommand parsed;
    // Checked before parsing, so an oversized body costs no parse; 4096 bytes pass, 4097 do not,
    // and no id is read from them.
    if (body.size() > MaxCommandBody) {
        return malformed(std::move(parsed),
                         "the body is longer than " + std::to_string(MaxCommandBody) + " bytes");
    }
    // The `false` makes bad JSON come back as a discarded value instead of an exception.
    const nlohmann::json document = nlohmann::json::parse(body, nullptr, false);
    if (document.is_discarded()) {
        return malformed(std::move(parsed), "the body is not JSON");
    }
    if (!document.is_object()) {
        return malformed(std::move(parsed), "the body is not a JSON object");
    }
    // A missing id stays null in the result, but an explicit null is refused, being neither string
    // nor number.
    if (const auto id = document.find("id"); id != document.end()) {
        if (!id->is_string() && !id->is_number()) {
            return malformed(std::move(parsed), "\"id\" must be a string or a number");
        }
        parsed.id = *id;
    }
    const auto command = document.find("command");
    if (command == document.end() || !command->is_string()) {
        return malformed(std::move(parsed),
                         "\"command\" must be \"reset\", \"level\" or \"logFile\"");
    }
    parsed.command = command->get<std::string>();
    const auto kind = kindNamed(parsed.command);
    if (!kind) {
        return malformed(std::move(parsed), "unknown command \"" + parsed.command +
                                                "\" (\"reset\", \"level\" or \"logFile\")");
    }
    CommandRequest request{parsed.id, *kind, std::nullopt};
    // Every key must be known, so a misspelt one is refused rather than ignored; a "level" sent
    // with "reset" is refused too.
    for (const auto& [key, value] : document.items()) {
        if (key == "id" || key == "command") {
            continue;
        }
        if (key != "level" || *kind != CommandKind::Level) {
            return malformed(std::move(parsed), "unknown key \"" + key + "\" for the command \"" +
                                                    parsed.command + "\"");
        }
        // The type is tested before the value is read, so 2.0 is refused. Comparing as `long long`
        // refuses 4294967297, which would shrink to 1 as a 32-bit int.
        if (!value.is_number_integer() || value.get<long long>() < 0 ||
            value.get<long long>() > HighestLevel) {
            return malformed(std::move(parsed), "\"level\" must be a whole number from 0 to 3");
        }
        request.level = value.get<int>();
    }
    parsed.request = std::move(request);
    return parsed;
}

}  // namespace mervane::hosting
