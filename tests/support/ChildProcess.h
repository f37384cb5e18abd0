#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace mervane::testing {

// A program the tests start (never through a shell) and stop by its process id, also when the
// test fails. Its standard output and error go to a pipe the test reads, or to /dev/null; its
// standard input is /dev/null or a pipe the test writes.
class ChildProcess {
  public:
    enum class Output {
        Discard,
        // Standard output and error, into one pipe.
        Capture,
        // Standard output alone; standard error stays the test's.
        CaptureStandardOutput,
    };
    enum class Input { Closed, Pipe };

    ChildProcess(const std::vector<std::string>& arguments, Output output,
                 Input input = Input::Closed);
    // Ends the process (SIGTERM, SIGKILL after 2 s) unless it has ended.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    // Sends `signal`; false when the process is gone.
    bool signal(int signal) const;
    // Waits up to `timeout` for the process to end; its exit status (128 + the signal when a
    // signal ended it), nothing when it still runs.
    std::optional<int> wait(std::chrono::milliseconds timeout);
    // SIGTERM, then SIGKILL after 2 s; the exit status.
    int stop();
    // SIGKILL at once, as a crash would end it.
    void killNow();
    // Writes `line` and a line end to the process's standard input (Input::Pipe).
    void send(const std::string& line) const;

    // The next line of the captured output, waiting up to `timeout`; nothing at the end of the
    // output or when the time ran out.
    std::optional<std::string> nextLine(std::chrono::milliseconds timeout);
    // Everything the process wrote until it ended or `timeout` passed.
    std::string readAll(std::chrono::milliseconds timeout);

  private:
    bool fill(std::chrono::milliseconds timeout);

    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::string buffered_;
    std::optional<int> status_;
};

struct ToolResult {
    int status;
    std::string output;
};

// Runs a program to its end, at most `timeout` (then it is stopped as `stop` does).
ToolResult runTool(const std::vector<std::string>& arguments,
                   std::chrono::milliseconds timeout = std::chrono::seconds(5),
                   ChildProcess::Output output = ChildProcess::Output::Capture);

}  // namespace mervane::testing
