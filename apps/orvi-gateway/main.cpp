// orvi-gateway: one Orvi control per machine of a plant file, without a screen, for a server
// room or a systemd service.
//
//   orvi-gateway --plant FILE [--state-dir DIR] [--seconds N] [--texts FILE] [--quiet]
//                [--threads N] [--stats FILE]
//
// Exit status: 0 done (also after SIGINT or SIGTERM), 1 a failure while running, 2 bad
// arguments or files.

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <iostream>

#include "apps/orvi-gateway/Gateway.h"
#include "apps/process/DescriptorLimit.h"

namespace {

using mervane::gateway::Gateway;
using mervane::gateway::GatewayOptions;

sigset_t stopSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    return signals;
}

// The stop signals are blocked in every thread and taken here, by the main thread, in its own
// time: the controls are never interrupted by a handler.
std::optional<int> waitForStopSignal(std::chrono::milliseconds timeout) {
    const sigset_t signals = stopSignals();
    timespec wait{};
    wait.tv_sec = static_cast<std::time_t>(timeout.count() / 1000);
    wait.tv_nsec = static_cast<long>(timeout.count() % 1000) * 1'000'000;
    const int signal = sigtimedwait(&signals, nullptr, &wait);
    if (signal < 0) {
        return std::nullopt;
    }
    return signal;
}

std::optional<std::string> environmentVariable(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    return value ? std::optional<std::string>(value) : std::nullopt;
}

}  // namespace

int main(int argc, char* argv[]) {
    // Before any thread starts, so that every thread inherits the blocked signals.
    const sigset_t signals = stopSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // A reader of the station lines that goes away (or a peer that closes its socket) must not
    // end the process before its controls are terminated; the write fails instead.
    std::signal(SIGPIPE, SIG_IGN);
    mervane::process::raiseDescriptorLimit();

    GatewayOptions options;
    try {
        options = mervane::gateway::parseOptions(std::vector<std::string>(argv + 1, argv + argc),
                                                 environmentVariable);
    } catch (const mervane::gateway::UsageError& error) {
        std::cerr << "orvi-gateway: " << error.what() << "\n" << mervane::gateway::Usage;
        return 2;
    }
    if (options.version) {
        std::cout << "orvi-gateway " << MERVANE_VERSION << std::endl;
        return 0;
    }
    if (options.help) {
        std::cout << mervane::gateway::Usage;
        return 0;
    }
    try {
        Gateway gateway(options, std::cout, std::cerr);
        return gateway.run(waitForStopSignal);
    } catch (const mervane::gateway::StartRefused& refused) {
        std::cerr << "orvi-gateway: " << refused.what() << std::endl;
        return 2;
    } catch (const std::exception& failure) {
        std::cerr << "orvi-gateway: " << failure.what() << std::endl;
        return 1;
    }
}
