#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/ChildProcess.h"

namespace mervane::testing {

// A peer (orvi-sim, a pymodbus server) started for one test once it accepts connections on its
// loopback port, and killed by its process id when the object goes, also when the test fails.
// The test writes lines to its standard input and reads its standard output; its standard error
// stays the test's.
class PeerProcess {
  public:
    // Starts `arguments` (program first) and waits up to `ready` for 127.0.0.1:`port` to accept;
    // fails when the program ends before or does not listen in time.
    PeerProcess(const std::vector<std::string>& arguments, int port,
                std::chrono::milliseconds ready = std::chrono::seconds(10));
    ~PeerProcess() { stop(); }
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    pid_t pid() const { return process_.pid(); }
    void send(const std::string& line) const { process_.send(line); }
    // The next line of its standard output, waiting up to `bound`; empty when none came.
    std::string readLine(std::chrono::milliseconds bound);
    // Waits up to `bound` for the process to end; its exit status, or -1 when it did not end.
    int waitForExit(std::chrono::milliseconds bound);
    void signal(int signal) const { process_.signal(signal); }
    // Kills the process at once, as a crash would end it, and waits for it.
    void stop() { process_.killNow(); }

  private:
    ChildProcess process_;
};

}  // namespace mervane::testing
