#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "apps/orvi-gateway/AccessList.h"
#include "commandline/CommandLine.h"

namespace mervane::gateway {

// Arguments the gateway refuses; the program prints the message and exits with status 2.
using commandline::UsageError;

struct GatewayOptions {
    static constexpr int MostThreads = 256;
    static constexpr int LongestRunSeconds = 366 * 24 * 3600;

    std::string plantFile;
    // Settings file and logs.
    std::string stateDir;
    std::optional<int> seconds;
    std::optional<std::string> textsFile;
    bool quiet = false;
    // The threads that run the controls (none given: as many as the plant needs, see
    // `workerThreads`); a plant whose controls are not grouped by Modbus connection is dealt out
    // over as many groups.
    std::optional<int> threads;
    std::optional<std::string> statsFile;
    // Write the plant's mosquitto access list for these users instead of running.
    bool printAcl = false;
    AccessUsers aclUsers;
    bool version = false;
    bool help = false;
};

// Looks up an environment variable; nothing when it is not set.
using Environment = std::function<std::optional<std::string>(const std::string& name)>;

// The options of `arguments` (without the program's name), each as "--name VALUE" or
// "--name=VALUE". The state folder defaults to $STATE_DIRECTORY (its first folder, as systemd
// may list several), else ~/.local/share/Mervane/orvi-gateway. Fails with a UsageError whose
// message is one line naming the option.
GatewayOptions parseOptions(const std::vector<std::string>& arguments,
                            const Environment& environment);

// What --help prints.
std::string usage();

}  // namespace mervane::gateway
