/*
 * Turns a program's arguments into one of three outcomes: carry on, exit with 0 after printing
 * usage or version, or exit with 2 after one line on the error stream. parse() is the entry: it
 * adds --version, has parseArguments() run CLI11 and turn its exceptions into a Request or a
 * UsageError, then runs the caller's check inside the same try, so both kinds of refusal are
 * printed alike. Only parse() writes to the streams. The text of a refusal by wholeNumber()
 * travels the same way, as a CLI11 error.
 */
#include "commandline/CommandLine.h"

#include <algorithm>
#include <charconv>

namespace mervane::commandline {
namespace {

// CLI11's message on one line: a line end of a longer message becomes "; ".
std::string oneLine(std::string message) {
    // Ends are trimmed first, so that "a\nb\n" becomes "a; b" and not "a; b; ".
    while (!message.empty() && message.back() == '\n') {
        message.pop_back();
    }
    for (std::size_t at; (at = message.find('\n')) != std::string::npos;) {
        message.replace(at, 1, "; ");
    }
    return message;
}

// The innermost command the parser reached: the program, or its subcommand.
const CLI::App& reachedCommand(const CLI::App& app) {
    const CLI::App* command = &app;
    // Without an argument get_subcommands() gives the subcommands met in parsing, not those
    // defined, so the loop ends at the last one the user named.
    for (std::vector<CLI::App*> chosen = command->get_subcommands(); !chosen.empty();
         chosen = command->get_subcommands()) {
        command = chosen.front();
    }
    return *command;
}

// "--plant FILE is required" for the first required option not given, or that a command is
// missing; CLI11 says only "--plant is required".
std::string missingMessage(const CLI::App& app, const CLI::RequiredError& error) {
    const CLI::App& command = reachedCommand(app);
    // Goes from the innermost command outwards, so a subcommand's own missing option is named
    // before one of the program.
    for (const CLI::App* level = &command; level != nullptr; level = level->get_parent()) {
        for (const CLI::Option* option : level->get_options()) {
            if (option->get_required() && option->count() == 0) {
                const std::string type =
                    option->get_positional() ? std::string() : option->get_type_name();
                return option->get_name() + (type.empty() ? "" : " " + type) + " is required";
            }
        }
    }
    if (command.get_require_subcommand_min() > 0 && command.get_subcommands().empty()) {
        std::string names;
        // The empty filter asks for every defined subcommand, which gives for instance "a command
        // is required (run, check)".
        for (const CLI::App* sub : command.get_subcommands({})) {
            names += (names.empty() ? "" : ", ") + sub->get_name();
        }
        return "a command is required (" + names + ")";
    }
    return oneLine(error.what());
}

}  // namespace

std::string versionLine(const std::string& program) {
    return program + " " + MERVANE_VERSION;
}

// The version line is built now, so the app must already have its name.
void addVersion(CLI::App& app) {
    app.set_version_flag("--version", versionLine(app.get_name()), "Print the version and exit");
}

Request parseArguments(CLI::App& app, std::vector<std::string> arguments) {
    // CLI11 takes the arguments last first.
    std::reverse(arguments.begin(), arguments.end());
    // The handlers go from special to general: the types above CLI::ParseError derive from it, and
    // placed first it would turn even --help into an error.
    try {
        app.parse(arguments);
    } catch (const CLI::CallForHelp&) {
        return Request::Help;
    } catch (const CLI::CallForAllHelp&) {
        return Request::Help;
    } catch (const CLI::CallForVersion&) {
        return Request::Version;
    } catch (const CLI::ExtrasError&) {
        std::string unknown;
        // With true the leftovers of subcommands are collected too; two of them read "--foo"
        // "bar".
        for (const std::string& argument : app.remaining(true)) {
            unknown += (unknown.empty() ? "\"" : " \"") + argument + "\"";
        }
        throw UsageError("unknown argument " + unknown);
    } catch (const CLI::RequiredError& error) {
        throw UsageError(missingMessage(app, error));
    } catch (const CLI::ArgumentMismatch& error) {
        // CLI11 names a flag given a value without its dashes.
        const std::string message = error.what();
        const std::string override = " was given a disallowed flag override";
        // For example "verbose was given a disallowed flag override" is cut to "verbose" and
        // becomes "--verbose takes no value".
        if (message.ends_with(override)) {
            throw UsageError("--" + message.substr(0, message.size() - override.size()) +
                             " takes no value");
        }
        throw UsageError(oneLine(message));
    } catch (const CLI::ParseError& error) {
        throw UsageError(oneLine(error.what()));
    }
    return Request::Run;
}

std::optional<int> parse(CLI::App& app, int argc, const char* const* argv, std::ostream& out,
                         std::ostream& err, const std::function<void()>& check) {
    addVersion(app);
    try {
        // With an argc of 0 the minimum is 0 and the range is empty, where argv + 1 would begin
        // past its end; an argc of 3 gives argv[1] and argv[2].
        const std::vector<std::string> arguments(argv + std::min(argc, 1), argv + argc);
        switch (parseArguments(app, arguments)) {
            case Request::Help:
                out << app.help();
                return 0;
            case Request::Version:
                out << versionLine(app.get_name()) << std::endl;
                return 0;
            case Request::Run:
                break;
        }
        // The default check is an empty function, and calling that would throw.
        if (check) {
            check();
        }
    } catch (const UsageError& error) {
        err << app.get_name() << ": " << error.what() << " (see " << app.get_name() << " --help)"
            << std::endl;
        return BadArguments;
    }
    return std::nullopt;
}

CLI::Validator wholeNumber(long long lowest, long long highest) {
    const std::string range = std::to_string(lowest) + " to " + std::to_string(highest);
    return CLI::Validator(
        [lowest, highest, range](std::string& text) -> std::string {
            long long value = 0;
            const auto [end, error] =
                std::from_chars(text.data(), text.data() + text.size(), value);
            // from_chars stops at the first character that does not fit, so "12x" is caught by the
            // end test; empty or overflowing text sets the error.
            if (error != std::errc() || end != text.data() + text.size() || value < lowest ||
                value > highest) {
                return "needs a whole number from " + range + ", not \"" + text + "\"";
            }
            // An empty string tells CLI11 that the value is accepted.
            return {};
        },
        "INT in " + range);
}

}  // namespace mervane::commandline
