/*
 * Starts helper programs for the tests and talks to them through pipes and loopback TCP.
 * PeerProcess keeps a server running beside the test: its constructor returns once the port
 * accepts, after which lines go in and out until the process is stopped or reaped. runProgram
 * instead collects a program's output until it ends or its time is up. Both build the argument
 * array before forking and replace the child by execv, which does not search PATH, so the first
 * argument has to be a path.
 */
#include "Peer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

namespace mervane::modbus::test {
namespace {

// Port and address go in network byte order. Port 0 lets the system choose when the address is
// bound.
sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

}  // namespace

// Binds to port 0 and asks the socket which port it got. The socket is closed before returning so
// that a peer can bind the number, which is therefore a pick and not a reservation.
int freeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = loopback(0);
    socklen_t size = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        ::close(fd);
        throw std::runtime_error("no free loopback port");
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

// Makes a real connection and drops it at once, so a listening server sees a brief client for each
// call.
bool accepts(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in address = loopback(port);
    const bool connected =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

PeerProcess::PeerProcess(std::vector<std::string> arguments, int port,
                         std::chrono::milliseconds ready) {
    // The pointers refer into the strings of arguments, which must not change before execv has
    // used them. execv needs the closing null pointer.
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    int toChild[2];
    int fromChild[2];
    // Close-on-exec keeps the pipe ends out of the started program; otherwise it would hold the
    // write end of its own input and never see that input end. The copies made by dup2 do not
    // carry the flag, so standard input and output survive execv.
    if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0) {
        throw std::runtime_error("no pipes for " + arguments.front());
    }
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(toChild[0], STDIN_FILENO);
        ::dup2(fromChild[1], STDOUT_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    input_ = toChild[1];
    output_ = fromChild[0];
    if (pid_ < 0) {
        throw std::runtime_error("cannot start " + arguments.front());
    }
    const auto until = std::chrono::steady_clock::now() + ready;
    while (!accepts(port)) {
        int status = 0;
        // Notices a program that ended early, for instance with 127 when execv failed, instead of
        // waiting out the whole time. The process is reaped by this call, so its id is dropped.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            throw std::runtime_error(arguments.front() + " ended before it listened");
        }
        if (std::chrono::steady_clock::now() > until) {
            // A constructor that throws gets no destructor call, so the process has to be stopped
            // here.
            stop();
            throw std::runtime_error(arguments.front() + " did not listen on port " +
                                     std::to_string(port));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

PeerProcess::~PeerProcess() {
    stop();
    ::close(input_);
    ::close(output_);
}

// A partial write counts as a failure too; the rest is not sent later.
void PeerProcess::send(const std::string& line) const {
    const std::string text = line + "\n";
    if (::write(input_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        throw std::runtime_error("cannot write to the peer's input");
    }
}

// One read may bring half a line or several, so bytes are gathered in pending_ and kept between
// calls: after "a\nb" this returns "a" and leaves "b". A time-out, the end of the output and a
// blank line all give an empty string.
std::string PeerProcess::readLine(std::chrono::milliseconds bound) {
    const auto until = std::chrono::steady_clock::now() + bound;
    for (;;) {
        if (const std::size_t end = pending_.find('\n'); end != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        pollfd waiting{output_, POLLIN, 0};
        // The remaining time is checked first because poll takes a negative time-out as "wait
        // without limit".
        if (left.count() <= 0 || ::poll(&waiting, 1, static_cast<int>(left.count())) <= 0) {
            return "";
        }
        char buffer[4096];
        const ssize_t got = ::read(output_, buffer, sizeof buffer);
        if (got <= 0) {
            return "";
        }
        pending_.append(buffer, static_cast<std::size_t>(got));
    }
}

// A process killed by a signal gives 128 plus its number, so SIGKILL gives 137. The status can be
// fetched once; afterwards pid_ is -1 and so is the result.
int PeerProcess::waitForExit(std::chrono::milliseconds bound) {
    const auto until = std::chrono::steady_clock::now() + bound;
    while (pid_ > 0 && std::chrono::steady_clock::now() < until) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

void PeerProcess::signal(int signal) const {
    // The check is essential: kill with -1 would signal every process the user may signal.
    if (pid_ > 0) {
        ::kill(pid_, signal);
    }
}

// SIGKILL cannot be caught, so the wait that follows comes to an end. Calling this again, or after
// waitForExit has reaped the process, does nothing.
void PeerProcess::stop() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
}

// Only standard output is collected; standard input and error stay those of the test. Reading
// while the program runs keeps it from blocking on a full pipe.
ProgramRun runProgram(std::vector<std::string> arguments, std::chrono::milliseconds bound) {
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    int fromChild[2];
    if (::pipe2(fromChild, O_CLOEXEC) != 0) {
        throw std::runtime_error("no pipe for " + arguments.front());
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fromChild[1], STDOUT_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(fromChild[1]);
    // The status stays -1 unless the program exits by itself, so any death by signal gives -1
    // here, unlike in waitForExit.
    ProgramRun run{-1, ""};
    const auto until = std::chrono::steady_clock::now() + bound;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        pollfd waiting{fromChild[0], POLLIN, 0};
        if (left.count() <= 0 || ::poll(&waiting, 1, static_cast<int>(left.count())) <= 0) {
            ::kill(pid, SIGKILL);
            break;
        }
        char buffer[4096];
        const ssize_t got = ::read(fromChild[0], buffer, sizeof buffer);
        // Zero means that no process holds the write end any more. That can only happen because
        // the parent closed its own copy above.
        if (got <= 0) {
            break;
        }
        run.output.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fromChild[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status)) {
        run.status = WEXITSTATUS(status);
    }
    return run;
}

// Only builds the command line, program first, in the form that PeerProcess and runProgram take;
// nothing is started here.
std::vector<std::string> registerServer(int port, const std::string& log,
                                        const std::vector<std::string>& options) {
    std::vector<std::string> arguments{
        "/usr/bin/python3", MERVANE_REGISTER_SERVER, "--port", std::to_string(port), "--log", log};
    arguments.insert(arguments.end(), options.begin(), options.end());
    return arguments;
}

}  // namespace mervane::modbus::test
