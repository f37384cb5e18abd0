#include "backends/modbus/ModbusLink.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "backends/modbus/ModbusErrors.h"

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
    pollfd waiting{fd, POLLOUT, 0};
    const int ready = ::poll(&waiting, 1, timeoutMs);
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
      address_(host_ + ":" + std::to_string(port_)),
      // The context only carries the protocol state: this link makes the sockets itself.
      context_(modbus_new_tcp("0.0.0.0", port_)) {
    if (context_ == nullptr) {
        throw std::runtime_error("cannot create a Modbus context for " + address_);
    }
    // A failed request must return at once, never reconnect inside the call.
    modbus_set_error_recovery(context_, MODBUS_ERROR_RECOVERY_NONE);
    // No byte time-out: the response time-out bounds the whole reply.
    modbus_set_byte_timeout(context_, 0, 0);
    reconnect_ = std::thread([this] { reconnectLoop(); });
}

ModbusLink::~ModbusLink() {
    {
        std::lock_guard lock(stateMutex_);
        stopping_ = true;
    }
    stateChanged_.notify_all();
    reconnect_.join();
    const int fd = modbus_get_socket(context_);
    if (fd >= 0) {
        ::close(fd);
    }
    modbus_free(context_);
}

bool ModbusLink::isUp() const {
    std::lock_guard lock(stateMutex_);
    return state_ == State::Up;
}

std::optional<LinkFault> ModbusLink::run(int unit, int timeoutMs, const Request& request) {
    const auto downFault = [this] {
        return LinkFault{error::LinkDown, "link down (" + downCause_ + "); reconnecting"};
    };
    {
        std::unique_lock lock(stateMutex_);
        if (state_ == State::Connecting &&
            !stateChanged_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                    [this] { return state_ != State::Connecting; })) {
            return LinkFault{error::StillConnecting,
                             "still connecting after " + std::to_string(timeoutMs) + " ms"};
        }
        if (state_ != State::Up) {
            return downFault();
        }
    }
    std::lock_guard io(ioMutex_);
    {
        // Another request may have failed while this one waited for the connection.
        std::lock_guard lock(stateMutex_);
        if (state_ != State::Up) {
            return downFault();
        }
    }
    modbus_set_slave(context_, unit);
    modbus_set_response_timeout(context_, static_cast<std::uint32_t>(timeoutMs / 1000),
                                static_cast<std::uint32_t>(timeoutMs % 1000) * 1000);
    errno = 0;
    std::optional<LinkFault> fault = request(context_);
    if (!fault) {
        return std::nullopt;
    }
    if (fault->number == error::ExceptionReply) {
        return fault;
    }
    markDown(fault->cause);
    return fault;
}

void ModbusLink::markDown(const std::string& cause) {
    const int fd = modbus_get_socket(context_);
    if (fd >= 0) {
        ::close(fd);
        modbus_set_socket(context_, -1);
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
    // libmodbus waits with select(), which cannot watch a descriptor of FD_SETSIZE or more.
    if (fd >= FD_SETSIZE) {
        ::close(fd);
        ::freeaddrinfo(found);
        cause = "socket descriptor " + std::to_string(fd) + " is at or above " +
                std::to_string(FD_SETSIZE) +
                ", which libmodbus cannot wait on; the process holds too many open files";
        return -1;
    }
    const int result = connectWithin(fd, found->ai_addr, found->ai_addrlen, connectTimeoutMs_);
    ::freeaddrinfo(found);
    if (result != 0) {
        ::close(fd);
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
            modbus_set_socket(context_, fd);
            std::lock_guard lock(stateMutex_);
            state_ = State::Up;
            nextDelay = 0;
        }
        stateChanged_.notify_all();
    }
}

}  // namespace mervane::modbus
