/*
 * Turns the gateway's command line into a GatewayOptions value, or refuses it with a UsageError.
 * The CLI11 parser is built in one place, for parsing as well as for the help text, so the two
 * cannot drift apart. Parsing writes straight into the options; the checks that involve several
 * options, and the default state folder, follow only once it has succeeded.
 */
#include "apps/orvi-gateway/GatewayOptions.h"

#include <memory>
#include <utility>

namespace mervane::gateway {
namespace {

// An environment variable that is set but empty counts as not set, so the search goes on to the
// next source.
std::string defaultStateDir(const Environment& environment) {
    if (const auto folders = environment("STATE_DIRECTORY"); folders && !folders->empty()) {
        // "/var/lib/a:/var/lib/b" gives "/var/lib/a"; without a colon, find returns npos and
        // substr keeps the whole value.
        return folders->substr(0, folders->find(':'));
    }
    if (const auto home = environment("HOME"); home && !home->empty()) {
        return *home + "/.local/share/Mervane/orvi-gateway";
    }
    throw UsageError("no --state-dir given, and neither STATE_DIRECTORY nor HOME is set");
}

// The gateway's command line, writing into `options` and `stateDir` as it parses.
std::unique_ptr<CLI::App> commandLine(GatewayOptions& options,
                                      std::optional<std::string>& stateDir) {
    // The options added below keep references to `options` and `stateDir`, so both must outlive
    // the returned parser.
    auto app = std::make_unique<CLI::App>(
        "Runs one Orvi control per machine of the plant file, without a screen.", "orvi-gateway");
    app->add_option("--plant", options.plantFile, "The plant file: machines, server, PLC")
        ->type_name("FILE");
    app->add_option("--state-dir", stateDir,
                    "Folder of the settings file and the log files (default: $STATE_DIRECTORY, "
                    "else ~/.local/share/Mervane/orvi-gateway)")
        ->type_name("DIR");
    // Accepts 1 to 31622400 (366 * 24 * 3600); when not given, the optional stays empty.
    app->add_option("--seconds", options.seconds, "Stop after N seconds")
        ->type_name("N")
        ->check(commandline::wholeNumber(1, GatewayOptions::LongestRunSeconds));
    app->add_option("--texts", options.textsFile,
                    "Text database (instead of the plant's \"texts\"; else the shipped one)")
        ->type_name("FILE");
    // Without the flag override, "--quiet=false" is refused instead of quietly switching the flag
    // off.
    app->add_flag("--quiet", options.quiet, "Print no station lines")->disable_flag_override();
    app->add_option("--threads", options.threads,
                    "Threads that run the controls (default: one per 1000 machines, at least 2, "
                    "at most one per core)")
        ->type_name("N")
        ->check(commandline::wholeNumber(1, GatewayOptions::MostThreads));
    app->add_option("--stats", options.statsFile,
                    "Append one JSON line a minute: passes, pass interval, blocks each way")
        ->type_name("FILE");
    app->add_flag("--print-acl", options.printAcl,
                  "Write a least-privilege mosquitto access list for the plant and exit")
        ->disable_flag_override();
    app->add_option("--upstream-user", options.aclUsers.upstream,
                    "With --print-acl: the upstream system's broker user (default: upstream)")
        ->type_name("U");
    app->add_option("--operator-user", options.aclUsers.operatorUser,
                    "With --print-acl: the operators' broker user (default: operator)")
        ->type_name("O");
    app->add_option("--dashboard-user", options.aclUsers.dashboard,
                    "With --print-acl: the dashboards' broker user (default: dashboard)")
        ->type_name("D");
    commandline::addVersion(*app);
    return app;
}

}  // namespace

std::string usage() {
    // These two only give the parser something to bind to; nothing is parsed into them.
    GatewayOptions options;
    std::optional<std::string> stateDir;
    return commandLine(options, stateDir)->help();
}

GatewayOptions parseOptions(const std::vector<std::string>& arguments,
                            const Environment& environment) {
    GatewayOptions options;
    std::optional<std::string> stateDir;
    const std::unique_ptr<CLI::App> app = commandLine(options, stateDir);
    // Help and version return before the checks below, so they work without --plant and leave the
    // state folder empty.
    switch (commandline::parseArguments(*app, arguments)) {
        case commandline::Request::Help:
            options.help = true;
            return options;
        case commandline::Request::Version:
            options.version = true;
            return options;
        case commandline::Request::Run:
            break;
    }
    if (app->count("--plant") == 0) {
        throw UsageError("--plant FILE is required");
    }
    // Counts occurrences instead of comparing values, so a user option is refused without
    // --print-acl even if it repeats the default name.
    for (const char* user : {"--upstream-user", "--operator-user", "--dashboard-user"}) {
        if (app->count(user) > 0 && !options.printAcl) {
            throw UsageError(std::string(user) + " goes with --print-acl");
        }
    }
    for (const std::string* user : {&options.aclUsers.upstream, &options.aclUsers.operatorUser,
                                    &options.aclUsers.dashboard}) {
        if (!validAclUser(*user)) {
            throw UsageError(
                "a broker user name must be a word without blanks or control "
                "characters, not \"" +
                *user + "\"");
        }
    }
    // A null pointer marks a --state-dir that was not given, which gets its default below; one
    // given as an empty string is refused here.
    for (const auto& [option, path] : {std::pair{"--plant", &options.plantFile},
                                       std::pair{"--state-dir", stateDir ? &*stateDir : nullptr}}) {
        if (path != nullptr && path->empty()) {
            throw UsageError(std::string(option) + ": an empty path was given");
        }
    }
    // The environment is consulted only when --state-dir is absent, so a run that names its folder
    // needs neither variable.
    options.stateDir = stateDir ? *stateDir : defaultStateDir(environment);
    return options;
}

}  // namespace mervane::gateway
