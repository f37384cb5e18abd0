/*
 * Builds refusals and writes results as JSON text. The five common keys are in every payload, with
 * null for a missing command or error, while the level, file and lines appear only when set.
 */
#include "hosting/commands/CommandResult.h"

#include "base/IsoTime.h"

namespace mervane::hosting {

// `ok` and `time` keep their defaults: false, and the moment of the refusal.
CommandResult refusedCommand(nlohmann::json id, std::string command, std::string error) {
    CommandResult result;
    result.id = std::move(id);
    result.command = std::move(command);
    result.error = std::move(error);
    return result;
}

std::string resultPayload(const CommandResult& result) {
    nlohmann::json payload = {{"id", result.id},
                              {"command", nullptr},
                              {"ok", result.ok},
                              {"error", nullptr},
                              {"time", isoTime(result.time)}};
    if (!result.command.empty()) {
        payload["command"] = result.command;
    }
    if (result.error) {
        payload["error"] = *result.error;
    }
    if (result.level) {
        payload["level"] = *result.level;
    }
    if (result.file) {
        payload["file"] = *result.file;
    }
    if (result.lines) {
        payload["lines"] = *result.lines;
    }
    // The default error handler would throw on invalid UTF-8, for instance in a file name.
    return payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace mervane::hosting
