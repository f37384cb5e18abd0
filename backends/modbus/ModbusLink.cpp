#include "backends/modbus/ModbusLink.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

#include "backends/modbus/ModbusErrors.h"
#include "fibers/Sockets.h"

namespace mervane::modbus {
namespace {

constexpr std::array<std::chrono::seconds, 4> Backoff{
    std::chrono::seconds(1), std::chrono::seconds(2), std::chrono::seconds(5),
    std::chrono::seconds(10)};

// Keep-alive probes find a half-open link on an idle connection: the first after 5 s of
// silence, then every 2 s, given up after 3 unanswered ones.
constexpr int KeepAliveIdleSeconds = 5;
constexpr int KeepAliveIntervalSeconds = 2;
constexpr int KeepAliveProbes = 3;

std::string systemText(int number) {
    return std::error_code(number, std::system_category()).message();
}

void setOption(int fd, int level, int name, int value) {
    ::setsockopt(fd, level, name, &value, sizeof value);
}

// Connects `fd` to `address` within `timeoutMs`; an error number, 0 when connected.
int connectWithin(int fd, const sockaddr* address, socklen_t length, int timeoutMs) {
    if (::connect(fd, address, length) == 0) {
        return 0;
    }
    if (errno != EINPROGRESS) {
        return errno;
    }
    const int ready = fibers::waitSocketReady(
        fd, POLLOUT, std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs));
    if (ready == 0) {
        return ETIMEDOUT;
    }
    if (ready < 0) {
        return errno;
    }
    int result = 0;
    socklen_t size = sizeof result;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &result, &size);
    return result;
}

}  // namespace

ModbusLink::ModbusLink(std::string host, int port, int connectTimeoutMs)
    : host_(std::move(host)),
      port_(port),
      connectTimeoutMs_(connectTimeoutMs),
      address_(host_ + ":" + std::to_string(port_)) {
    reconnect_ = fibers::Job([this] { reconnectLoop(); });
}

ModbusLink::~ModbusLink() {
    {
        std::lock_guard lock(stateMutex_);
        stopping_ = true;
    }
    stateChanged_.notify_all();
    reconnect_.join();
    if (socket_ >= 0) {
        fibers::closeSocket(socket_);
    }
}

bool ModbusLink::isUp() const {
    return state_ == State::Up;
}

std::optional<LinkFault> ModbusLink::exchange(int timeoutMs, Frame request, Frame& reply) {
    const auto downFault = [this] {
        const std::lock_guard lock(stateMutex_);
        return LinkFault{error::LinkDown, "link down (" + downCause_ + "); reconnecting"};
    };
    // The state is read without the lock on every request; only a request made during the first
    // connection attempt takes it, to wait for the attempt.
    if (state_ == State::Connecting) {
        std::unique_lock lock(stateMutex_);
        if (!stateChanged_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                    [this] { return state_ != State::Connecting; })) {
            return LinkFault{error::StillConnecting,
                             "still connecting after " + std::to_string(timeoutMs) + " ms"};
        }
    }
    if (state_ != State::Up) {
        return downFault();
    }
    std::lock_guard io(ioMutex_);
    // Another request may have failed while this one waited for the connection.
    if (state_ != State::Up) {
        return downFault();
    }
    stampTransaction(request, nextTransaction_++);
    const Deadline deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::optional<LinkFault> fault = transact(request, reply, deadline, timeoutMs);
    if (fault && fault->number != error::ExceptionReply) {
        markDown(fault->cause);
    }
    return fault;
}

std::optional<LinkFault> ModbusLink::transact(const Frame& request, Frame& reply, Deadline deadline,
                                              int timeoutMs) const {
    if (const int failed = sendAll(socket_, request.data(), request.size(), deadline)) {
        return systemFault(failed, timeoutMs);
    }
    // The reply is taken as it comes, mostly in one receive of the size it has when it belongs
    // to the request, never more than its header then names, so that what follows it stays for
    // the next request to find foreign. Its header is checked as soon as it is there, and a
    // foreign one is not read further: the connection is closed with what follows it.
    std::size_t have = 0;
    std::size_t size = replySize(request);
    bool headerTaken = false;
    while (!headerTaken || have < size) {
        std::size_t received = 0;
        if (const int failed =
                receiveSome(socket_, reply.data() + have, size - have, deadline, received)) {
            return systemFault(failed, timeoutMs);
        }
        have += received;
        if (!headerTaken && have >= HeaderSize) {
            if (std::optional<LinkFault> foreign = headerFault(request, reply.data())) {
                return foreign;
            }
            size = HeaderSize + bytesAfterHeader(reply.data());
            headerTaken = true;
        }
    }
    if (std::optional<LinkFault> overrun = overrunFault(have, size)) {
        return overrun;
    }
    reply.takeWritten(size);
    return replyFault(request, reply);
}

void ModbusLink::markDown(const std::string& cause) {
    if (socket_ >= 0) {
        fibers::closeSocket(socket_);
        socket_ = -1;
    }
    {
        std::lock_guard lock(stateMutex_);
        state_ = State::Down;
        downCause_ = cause;
    }
    stateChanged_.notify_all();
}

int ModbusLink::openSocket(std::string& cause) const {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int resolved =
        ::getaddrinfo(host_.c_str(), std::to_string(port_).c_str(), &hints, &found);
    if (resolved != 0) {
        cause = "cannot resolve " + host_ + ": " + ::gai_strerror(resolved);
        return -1;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        cause = "no socket: " + systemText(errno);
        ::freeaddrinfo(found);
        return -1;
    }
    const int result = connectWithin(fd, found->ai_addr, found->ai_addrlen, connectTimeoutMs_);
    ::freeaddrinfo(found);
    if (result != 0) {
        fibers::closeSocket(fd);
        cause = result == ETIMEDOUT
                    ? "no connection within " + std::to_string(connectTimeoutMs_) + " ms"
                    : "cannot connect: " + systemText(result);
        return -1;
    }
    setOption(fd, IPPROTO_TCP, TCP_NODELAY, 1);
    setOption(fd, SOL_SOCKET, SO_KEEPALIVE, 1);
    setOption(fd, IPPROTO_TCP, TCP_KEEPIDLE, KeepAliveIdleSeconds);
    setOption(fd, IPPROTO_TCP, TCP_KEEPINTVL, KeepAliveIntervalSeconds);
    setOption(fd, IPPROTO_TCP, TCP_KEEPCNT, KeepAliveProbes);
    return fd;
}

void ModbusLink::reconnectLoop() {
    std::size_t nextDelay = 0;
    bool atStart = true;
    for (;;) {
        {
            std::unique_lock lock(stateMutex_);
            stateChanged_.wait(lock, [this] { return stopping_ || state_ != State::Up; });
            if (!atStart &&
                stateChanged_.wait_for(lock, Backoff.at(nextDelay), [this] { return stopping_; })) {
                return;
            }
            if (stopping_) {
                return;
            }
        }
        if (!atStart) {
            nextDelay = std::min(nextDelay + 1, Backoff.size() - 1);
        }
        atStart = false;
        std::string cause;
        const int fd = openSocket(cause);
        if (fd < 0) {
            {
                std::lock_guard lock(stateMutex_);
                state_ = State::Down;
                downCause_ = cause;
            }
            stateChanged_.notify_all();
            continue;
        }
        {
            std::lock_guard io(ioMutex_);
            socket_ = fd;
            std::lock_guard lock(stateMutex_);
            state_ = State::Up;
            nextDelay = 0;
        }
        stateChanged_.notify_all();
    }
}

}  // namespace mervane::modbus
