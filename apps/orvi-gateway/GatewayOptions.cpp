#include "apps/orvi-gateway/GatewayOptions.h"

#include <charconv>

namespace mervane::gateway {
namespace {

int wholeNumber(const std::string& option, const std::string& text, int lowest, int highest) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < lowest ||
        value > highest) {
        throw UsageError(option + " needs a whole number from " + std::to_string(lowest) + " to " +
                         std::to_string(highest) + ", not \"" + text + "\"");
    }
    return value;
}

std::string defaultStateDir(const Environment& environment) {
    if (const auto folders = environment("STATE_DIRECTORY"); folders && !folders->empty()) {
        return folders->substr(0, folders->find(':'));
    }
    if (const auto home = environment("HOME"); home && !home->empty()) {
        return *home + "/.local/share/Mervane/orvi-gateway";
    }
    throw UsageError("no --state-dir given, and neither STATE_DIRECTORY nor HOME is set");
}

}  // namespace

const char* const Usage =
    "usage: orvi-gateway --plant FILE [--state-dir DIR] [--seconds N] [--texts FILE] [--quiet]\n"
    "                    [--threads N] [--stats FILE]\n"
    "       orvi-gateway --version\n"
    "Runs one Orvi control per machine of the plant file, without a screen.\n";

GatewayOptions parseOptions(const std::vector<std::string>& arguments,
                            const Environment& environment) {
    GatewayOptions options;
    std::optional<std::string> stateDir;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string name = arguments[i];
        std::optional<std::string> value;
        if (const std::size_t equals = name.find('=');
            name.starts_with("--") && equals != std::string::npos) {
            value = name.substr(equals + 1);
            name.resize(equals);
        }
        const auto takeValue = [&]() -> std::string {
            if (value) {
                return *value;
            }
            if (i + 1 >= arguments.size()) {
                throw UsageError(name + " needs a value");
            }
            return arguments[++i];
        };
        const auto noValue = [&] {
            if (value) {
                throw UsageError(name + " takes no value");
            }
        };
        if (name == "--plant") {
            options.plantFile = takeValue();
        } else if (name == "--state-dir") {
            stateDir = takeValue();
        } else if (name == "--seconds") {
            options.seconds = wholeNumber(name, takeValue(), 1, GatewayOptions::LongestRunSeconds);
        } else if (name == "--texts") {
            options.textsFile = takeValue();
        } else if (name == "--quiet") {
            noValue();
            options.quiet = true;
        } else if (name == "--threads") {
            options.threads = wholeNumber(name, takeValue(), 1, GatewayOptions::MostThreads);
        } else if (name == "--stats") {
            options.statsFile = takeValue();
        } else if (name == "--version") {
            noValue();
            options.version = true;
        } else if (name == "--help" || name == "-h") {
            options.help = true;
        } else {
            throw UsageError("unknown argument \"" + arguments[i] + "\"");
        }
    }
    if (options.version || options.help) {
        return options;
    }
    if (options.plantFile.empty()) {
        throw UsageError("--plant FILE is required");
    }
    for (const std::string* path : {&options.plantFile, stateDir ? &*stateDir : nullptr}) {
        if (path != nullptr && path->empty()) {
            throw UsageError("an empty path was given");
        }
    }
    options.stateDir = stateDir ? *stateDir : defaultStateDir(environment);
    return options;
}

}  // namespace mervane::gateway
