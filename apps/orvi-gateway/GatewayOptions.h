#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace mervane::gateway {

// Arguments the gateway refuses; the program prints the message and exits with status 2.
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct GatewayOptions {
    static constexpr int DefaultThreads = 4;
    static constexpr int MostThreads = 256;
    static constexpr int LongestRunSeconds = 366 * 24 * 3600;

    std::string plantFile;
    // Settings file and logs.
    std::string stateDir;
    std::optional<int> seconds;
    std::optional<std::string> textsFile;
    bool quiet = false;
    // Threads for a plant whose controls are not grouped by PLC endpoint.
    int threads = DefaultThreads;
    std::optional<std::string> statsFile;
    bool version = false;
    bool help = false;
};

// Looks up an environment variable; nothing when it is not set.
using Environment = std::function<std::optional<std::string>(const std::string& name)>;

// The options of `arguments` (without the program's name), each as "--name VALUE" or
// "--name=VALUE". The state folder defaults to $STATE_DIRECTORY (its first folder, as systemd
// may list several), else ~/.local/share/Mervane/orvi-gateway. Fails with a UsageError.
GatewayOptions parseOptions(const std::vector<std::string>& arguments,
                            const Environment& environment);

extern const char* const Usage;

}  // namespace mervane::gateway
