/*
 * Starts a program with posix_spawn, ties its standard streams to pipes or /dev/null, and collects
 * its output and exit status within time limits. Captured output moves from the pipe through fill
 * into buffered_, where nextLine takes single lines and readAll takes the rest. status_ is set
 * once, when wait has reaped the process; from then on no method signals the pid, because the
 * system may have given it to another process.
 */
#include "support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

extern char** environ;

namespace mervane::testing {
namespace {

using Clock = std::chrono::steady_clock;

// An exit code of 3 gives 3; an end by SIGKILL, signal 9, gives 137.
int exitStatus(int raw) {
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& arguments, Output output, Input input) {
    int pipeEnds[2] = {-1, -1};
    int inputEnds[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input == Input::Pipe) {
        // Close-on-exec keeps the pipe's own descriptors out of the child; the copies that dup2
        // puts on 0, 1 and 2 do not carry the flag and stay open there.
        if (pipe2(inputEnds, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe failed");
        }
        posix_spawn_file_actions_adddup2(&actions, inputEnds[0], 0);
    } else {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    }
    if (output != Output::Discard) {
        if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe failed");
        }
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
        if (output == Output::Capture) {
            posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 2);
        }
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    std::vector<char*> argv;
    for (const auto& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    // posix_spawn finds the end of the list by this null pointer. The other pointers borrow from
    // `arguments`, which outlives the call.
    argv.push_back(nullptr);
    // The first argument has to be a path, since posix_spawn does not search PATH.
    const int failed = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // While the parent held the write end of the output pipe, reading would never reach the end of
    // the output, even after the child is gone.
    for (const int childEnd : {pipeEnds[1], inputEnds[0]}) {
        if (childEnd >= 0) {
            close(childEnd);
        }
    }
    output_ = pipeEnds[0];
    input_ = inputEnds[1];
    // The destructor does not run when a constructor throws, so the parent's ends are closed here.
    if (failed != 0) {
        for (const int end : {output_, input_}) {
            if (end >= 0) {
                close(end);
            }
        }
        throw std::runtime_error("cannot start " + arguments.front());
    }
}

ChildProcess::~ChildProcess() {
    if (!status_) {
        stop();
    }
    for (const int end : {output_, input_}) {
        if (end >= 0) {
            close(end);
        }
    }
}

bool ChildProcess::signal(int signal) const {
    return !status_ && kill(pid_, signal) == 0;
}

// Polls every 5 ms. The process is asked before the clock, so a timeout of 0 still makes one
// check, and a status already stored is returned at once.
std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!status_) {
        int raw = 0;
        const pid_t ended = waitpid(pid_, &raw, WNOHANG);
        if (ended == pid_) {
            status_ = exitStatus(raw);
            break;
        }
        if (Clock::now() >= deadline) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return status_;
}

int ChildProcess::stop() {
    if (status_) {
        return *status_;
    }
    // A process halted by SIGSTOP would not act on SIGTERM until it is continued.
    kill(pid_, SIGCONT);
    kill(pid_, SIGTERM);
    if (const auto status = wait(std::chrono::seconds(2))) {
        return *status;
    }
    kill(pid_, SIGKILL);
    // 137 is 128 + 9, the status of a process ended by SIGKILL, used when it could not be reaped
    // in time.
    return wait(std::chrono::seconds(2)).value_or(137);
}

void ChildProcess::killNow() {
    if (!status_) {
        kill(pid_, SIGKILL);
        wait(std::chrono::seconds(2));
    }
}

void ChildProcess::send(const std::string& line) const {
    const std::string text = line + "\n";
    if (write(input_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        throw std::runtime_error("cannot write to the process's input");
    }
}

// Reads at most one chunk into buffered_. False means either that the time ran out or that the
// output ended; only the second sets output_ to -1.
bool ChildProcess::fill(std::chrono::milliseconds timeout) {
    if (output_ < 0) {
        return false;
    }
    pollfd ready{output_, POLLIN, 0};
    if (poll(&ready, 1, static_cast<int>(timeout.count())) <= 0) {
        return false;
    }
    char chunk[4096];
    const ssize_t count = read(output_, chunk, sizeof chunk);
    if (count <= 0) {
        close(output_);
        output_ = -1;
        return false;
    }
    buffered_.append(chunk, static_cast<std::size_t>(count));
    return true;
}

std::optional<std::string> ChildProcess::nextLine(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (true) {
        // Lines already buffered come first, also after the pipe has closed. A last piece without
        // a line end stays in the buffer for readAll.
        if (const auto end = buffered_.find('\n'); end != std::string::npos) {
            std::string line = buffered_.substr(0, end);
            buffered_.erase(0, end + 1);
            return line;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0 || !fill(left)) {
            return std::nullopt;
        }
    }
}

std::string ChildProcess::readAll(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    // Runs until every holder of the pipe's write end has closed it, so a surviving grandchild
    // that inherited it can use up the whole timeout.
    while (output_ >= 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            break;
        }
        fill(left);
    }
    std::string all;
    all.swap(buffered_);
    return all;
}

ToolResult runTool(const std::vector<std::string>& arguments, std::chrono::milliseconds timeout,
                   ChildProcess::Output output) {
    ChildProcess tool(arguments, output);
    std::string written = tool.readAll(timeout);
    // The output can end shortly before the process can be reaped; this grace lets it keep its own
    // exit status instead of being stopped.
    const auto status = tool.wait(std::chrono::milliseconds(100));
    return {status ? *status : tool.stop(), std::move(written)};
}

}  // namespace mervane::testing
