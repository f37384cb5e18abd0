#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace mervane::modbus::test {

// A free TCP port on the loopback interface, as the system hands one out.
int freeLoopbackPort();

// Whether something accepts connections on 127.0.0.1:`port`.
bool accepts(int port);

// A peer process started for one test and stopped by its process id when the object goes, also
// when the test fails.
class PeerProcess {
  public:
    // Starts `arguments` (program first) and waits up to `ready` for 127.0.0.1:`port` to accept.
    PeerProcess(std::vector<std::string> arguments, int port,
                std::chrono::milliseconds ready = std::chrono::seconds(10));
    ~PeerProcess();
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    pid_t pid() const { return pid_; }
    // Writes `line` and a line end to the process's standard input.
    void send(const std::string& line) const;
    // The next line of its standard output, waiting up to `bound`; empty when none came.
    std::string readLine(std::chrono::milliseconds bound);
    // Waits up to `bound` for the process to end; its exit status, or -1 when it did not end.
    int waitForExit(std::chrono::milliseconds bound);
    // Sends `signal` to the process.
    void signal(int signal) const;
    // Kills the process and waits for it.
    void stop();

  private:
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::string pending_;
};

// What a program printed on its standard output and its exit status.
struct ProgramRun {
    int status;
    std::string output;
};

// Runs `arguments` (program first) to its end, killing it after `bound` (status -1).
ProgramRun runProgram(std::vector<std::string> arguments,
                      std::chrono::milliseconds bound = std::chrono::seconds(10));

// The pymodbus peer of tests/modbus/register_server.py on `port`, logging its requests to `log`,
// with its further `options`.
std::vector<std::string> registerServer(int port, const std::string& log,
                                        const std::vector<std::string>& options = {});

}  // namespace mervane::modbus::test
