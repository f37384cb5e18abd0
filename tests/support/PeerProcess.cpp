/*
 * Builds on ChildProcess a peer that is ready once constructed, by trying its port until it
 * accepts, and turns missing lines and statuses into plain values.
 */
#include "support/PeerProcess.h"

#include <stdexcept>
#include <thread>

#include "support/FreePort.h"

namespace mervane::testing {

PeerProcess::PeerProcess(const std::vector<std::string>& arguments, int port,
                         std::chrono::milliseconds ready)
    : process_(arguments, ChildProcess::Output::CaptureStandardOutput, ChildProcess::Input::Pipe) {
    const auto until = std::chrono::steady_clock::now() + ready;
    while (!accepts(port)) {
        // A program that dies early fails the test at once instead of after the whole of `ready`.
        if (process_.wait(std::chrono::milliseconds(0))) {
            throw std::runtime_error(arguments.front() + " ended before it listened");
        }
        if (std::chrono::steady_clock::now() > until) {
            // ~PeerProcess does not run when this constructor throws.
            process_.killNow();
            throw std::runtime_error(arguments.front() + " did not listen on port " +
                                     std::to_string(port));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::string PeerProcess::readLine(std::chrono::milliseconds bound) {
    // An empty line from the peer looks the same as no line.
    return process_.nextLine(bound).value_or("");
}

int PeerProcess::waitForExit(std::chrono::milliseconds bound) {
    return process_.wait(bound).value_or(-1);
}

}  // namespace mervane::testing
