// orvi-gateway: one Orvi control per machine of a plant file, without a screen, for a server
// room or a systemd service.
//
//   orvi-gateway --plant FILE [--state-dir DIR] [--seconds N] [--texts FILE] [--quiet]
//                [--threads N] [--stats FILE]
//
// Exit status: 0 done (also after SIGINT or SIGTERM), 1 a failure while running, 2 bad
// arguments or files. SIGHUP reads the plant file again.

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <iostream>

#include "apps/orvi-gateway/Gateway.h"
#include "apps/process/DescriptorLimit.h"
#include "headless/JournalStream.h"
#include "plant/PlantError.h"

namespace {

using mervane::gateway::Gateway;
using mervane::gateway::GatewayOptions;
using mervane::headless::Priority;

// SIGINT and SIGTERM stop the gateway, SIGHUP reloads its plant file.
sigset_t takenSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    return signals;
}

// The signals are blocked in every thread and taken here, by the main thread, in its own time:
// the controls are never interrupted by a handler.
std::optional<int> waitForSignal(std::chrono::milliseconds timeout) {
    const sigset_t signals = takenSignals();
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

// Writes the plant's access list on standard output: status 0, or 2 for a plant that is
// refused or has no MQTT server with a user name.
int printAccessList(const GatewayOptions& options) {
    mervane::plant::Plant plant;
    try {
        plant = mervane::plant::loadPlant(options.plantFile);
    } catch (const mervane::plant::PlantError& refused) {
        std::cerr << "orvi-gateway: " << refused.what() << std::endl;
        return 2;
    }
    if (!plant.usesMqtt() || !plant.server->username) {
        std::cerr << "orvi-gateway: " << options.plantFile
                  << ": server.username: --print-acl needs an MQTT server with a user name"
                  << std::endl;
        return 2;
    }
    std::cout << mervane::gateway::mosquittoAccessList(plant, options.aclUsers);
    return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    // Before any thread starts, so that every thread inherits the blocked signals.
    const sigset_t signals = takenSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // A reader of the station lines that goes away (or a peer that closes its socket) must not
    // end the process before its controls are terminated; the write fails instead.
    std::signal(SIGPIPE, SIG_IGN);
    mervane::process::raiseDescriptorLimit();

    // Under systemd the journal may read standard output and error: their lines then carry
    // their priorities.
    const char* journalStream = std::getenv("JOURNAL_STREAM");
    const mervane::gateway::JournalOutputs journal{
        mervane::headless::isJournalStream(STDOUT_FILENO, journalStream),
        mervane::headless::isJournalStream(STDERR_FILENO, journalStream)};
    mervane::headless::LineStream err(std::cerr, journal.err);

    GatewayOptions options;
    try {
        options = mervane::gateway::parseOptions(std::vector<std::string>(argv + 1, argv + argc),
                                                 environmentVariable);
    } catch (const mervane::gateway::UsageError& error) {
        err.write(Priority::Error,
                  std::string("orvi-gateway: ") + error.what() + " (see orvi-gateway --help)");
        return 2;
    }
    if (options.version) {
        std::cout << mervane::commandline::versionLine("orvi-gateway") << std::endl;
        return 0;
    }
    if (options.help) {
        std::cout << mervane::gateway::usage();
        return 0;
    }
    if (options.printAcl) {
        return printAccessList(options);
    }
    try {
        Gateway gateway(options, std::cout, std::cerr, journal);
        return gateway.run(waitForSignal);
    } catch (const mervane::gateway::StartRefused& refused) {
        err.write(Priority::Error, std::string("orvi-gateway: ") + refused.what());
        return 2;
    } catch (const std::exception& failure) {
        err.write(Priority::Error, std::string("orvi-gateway: ") + failure.what());
        return 1;
    }
}
