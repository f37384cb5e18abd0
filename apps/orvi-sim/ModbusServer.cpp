/*
 * Answers Modbus TCP requests of many clients through one libmodbus context and the program's
 * event poller. `receive` appends what a client sent to that client's buffer, `serveReceived` cuts
 * the buffer into frames, and `reply` answers each from the registers of its unit. For a stalled
 * unit the frame is parked in the client and its reading switched off; the owner must then call
 * `replyDue` once `nextDue` is reached. Clients, stalls and the context are shared without locks,
 * so all calls belong on one thread.
 */
#include "apps/orvi-sim/ModbusServer.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace mervane::simplant {
namespace {

// The MBAP header: transaction id, protocol id, length (of what follows it), then the unit.
constexpr int ProtocolByte = 2;
constexpr int LengthByte = 4;
constexpr int HeaderBytes = 6;
constexpr int UnitByte = 6;
constexpr int FunctionByte = 7;
// The length field counts the unit and the PDU: at least a function code, at most a whole ADU.
constexpr int ShortestLength = 2;
// With libmodbus's limit of 260 bytes for a frame, this is 260 - 6 = 254.
constexpr int LongestLength = MODBUS_TCP_MAX_ADU_LENGTH - HeaderBytes;

// Modbus sends the high byte first: the bytes 0x01 0x02 give 258.
int wordAt(const std::uint8_t* request, int offset) {
    return (request[offset] << 8) | request[offset + 1];
}

sockaddr_in resolved(const std::string& host, int port) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int result = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (result != 0) {
        throw std::runtime_error("cannot resolve " + host + ": " + ::gai_strerror(result));
    }
    sockaddr_in address = *reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    ::freeaddrinfo(found);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    return address;
}

// The registers a holding-register request touches: address and count of each range.
std::vector<std::pair<int, int>> rangesOf(const std::uint8_t* request, int length) {
    // The fields follow the function code at byte 7, so the first address lies at 8 and its count
    // at 10. Another function, or a frame too short for its fields, gives no range, and `reply`
    // then leaves the request to libmodbus.
    const int function = request[FunctionByte];
    if ((function == MODBUS_FC_READ_HOLDING_REGISTERS ||
         function == MODBUS_FC_WRITE_MULTIPLE_REGISTERS) &&
        length >= 12) {
        return {{wordAt(request, 8), wordAt(request, 10)}};
    }
    if (function == MODBUS_FC_WRITE_SINGLE_REGISTER && length >= 10) {
        return {{wordAt(request, 8), 1}};
    }
    // The read range comes first, the write range second; both must be covered.
    if (function == MODBUS_FC_WRITE_AND_READ_REGISTERS && length >= 16) {
        return {{wordAt(request, 8), wordAt(request, 10)},
                {wordAt(request, 12), wordAt(request, 14)}};
    }
    return {};
}

bool writes(int function) {
    return function == MODBUS_FC_WRITE_SINGLE_REGISTER ||
           function == MODBUS_FC_WRITE_MULTIPLE_REGISTERS ||
           function == MODBUS_FC_WRITE_AND_READ_REGISTERS;
}

}  // namespace

// The context serves only to answer requests, on the socket that `reply` sets; listening and
// reading use plain sockets here.
ModbusServer::ModbusServer(std::string host, int port, EventPoller& poller)
    : host_(std::move(host)),
      port_(port),
      address_(host_ + ":" + std::to_string(port_)),
      poller_(poller),
      context_(modbus_new_tcp("0.0.0.0", port_)) {
    if (context_ == nullptr) {
        throw std::runtime_error("cannot create a Modbus context for " + address_);
    }
    listen();
}

ModbusServer::~ModbusServer() {
    setLinkUp(false);
    modbus_free(context_);
}

RegisterBank& ModbusServer::bank(int unit) {
    std::unique_ptr<RegisterBank>& bank = banks_[unit];
    if (!bank) {
        bank = std::make_unique<RegisterBank>();
    }
    return *bank;
}

void ModbusServer::listen() {
    const sockaddr_in address = resolved(host_, port_);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    // Lets the port be bound again while old connections linger in TIME_WAIT, as happens when the
    // link goes down and up.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 64) != 0) {
        // Read before `close`, which may change errno.
        const std::string cause = std::error_code(errno, std::system_category()).message();
        ::close(fd);
        throw std::runtime_error("cannot listen on " + address_ + ": " + cause);
    }
    listener_.fd = fd;
    poller_.watch(fd, listener_, true);
}

// Repeating the current state does nothing. Registers and stalls survive a link that is down, but
// requests still waiting in a client are lost with it. If binding fails on the way up, the
// listener's descriptor stays -1 and a later call tries again.
void ModbusServer::setLinkUp(bool up) {
    if (!up) {
        for (const auto& client : clients_) {
            poller_.forget(client->fd, *client);
            ::close(client->fd);
        }
        clients_.clear();
        if (listener_.fd >= 0) {
            poller_.forget(listener_.fd, listener_);
            ::close(listener_.fd);
            listener_.fd = -1;
        }
    } else if (listener_.fd < 0) {
        listen();
    }
}

void ModbusServer::setStall(int unit, std::chrono::milliseconds delay) {
    if (delay.count() > 0) {
        stalls_[unit] = delay;
    } else {
        stalls_.erase(unit);
    }
}

// Clearing a stall does not drop requests already parked, so this stays true until the last of
// them is answered.
bool ModbusServer::stalling() const {
    return !stalls_.empty() || std::any_of(clients_.begin(), clients_.end(),
                                           [](const auto& c) { return !c->pending.empty(); });
}

void ModbusServer::accept() {
    // Accepted sockets block on sends (a reply is short and the client waits for it); reads
    // never wait.
    const int fd = ::accept4(listener_.fd, nullptr, nullptr, SOCK_CLOEXEC);
    // The listener does not block, so a client that vanished after the event ends here instead of
    // holding up the program.
    if (fd < 0) {
        return;
    }
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // The poller keeps the client's address, which stays the same when the vector grows because
    // each client is allocated on its own.
    clients_.push_back(std::make_unique<Client>(*this, fd));
    poller_.watch(fd, *clients_.back(), true);
}

// Destroys `client`; the caller must not touch it afterwards.
void ModbusServer::close(Client& client) {
    poller_.forget(client.fd, client);
    ::close(client.fd);
    std::erase_if(clients_, [&](const auto& held) { return held.get() == &client; });
}

void ModbusServer::Client::ready(std::uint32_t, SteadyTime now) {
    if (!server.receive(*this, now)) {
        // This deletes the object whose method is running, so nothing may follow it.
        server.close(*this);
    }
}

bool ModbusServer::receive(Client& client, SteadyTime now) {
    std::array<std::uint8_t, 4096> buffer;
    const ssize_t got = ::recv(client.fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
    if (got == 0) {
        return false;
    }
    if (got < 0) {
        // These errors only mean that there is nothing to read now; others close the client.
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    }
    client.received.insert(client.received.end(), buffer.begin(), buffer.begin() + got);
    return serveReceived(client, now);
}

bool ModbusServer::serveReceived(Client& client, SteadyTime now) {
    std::size_t taken = 0;
    // Seven bytes reach up to the unit. If 17 bytes hold a 12-byte request and 5 more, the first
    // is served and the 5 stay buffered for the next read.
    while (client.pending.empty() && client.received.size() - taken >= HeaderBytes + 1u) {
        const std::uint8_t* frame = client.received.data() + taken;
        const int length = wordAt(frame, LengthByte);
        // Checked before waiting for the rest, so a bad length cannot leave the client waiting for
        // bytes that never come, and a frame fits the buffer in `reply`.
        if (wordAt(frame, ProtocolByte) != 0 || length < ShortestLength || length > LongestLength) {
            return false;
        }
        const std::size_t size = static_cast<std::size_t>(HeaderBytes + length);
        if (client.received.size() - taken < size) {
            break;
        }
        const auto stall = stalls_.find(frame[UnitByte]);
        if (stall != stalls_.end()) {
            // Copied because the received bytes are erased below. A non-empty `pending` also ends
            // the loop, which keeps replies in the order of the requests.
            client.pending.assign(frame, frame + size);
            client.due = now + stall->second;
            poller_.setReading(client.fd, client, false);
        } else {
            reply(client, frame, static_cast<int>(size));
        }
        taken += size;
    }
    client.received.erase(client.received.begin(),
                          client.received.begin() + static_cast<std::ptrdiff_t>(taken));
    return true;
}

void ModbusServer::reply(Client& client, const std::uint8_t* frame, int length) {
    // libmodbus reads the fields its function code names; past the frame they read as zeros.
    std::array<std::uint8_t, MODBUS_TCP_MAX_ADU_LENGTH> request{};
    std::copy(frame, frame + length, request.begin());
    // All clients share the context, so it must be pointed at this client before either kind of
    // reply.
    modbus_set_socket(context_, client.fd);
    const int unit = request[UnitByte];
    // Looked up with `find` because `bank()` would create registers for a unit that is not served.
    const auto bank = banks_.find(unit);
    if (bank == banks_.end()) {
        modbus_reply_exception(context_, request.data(), MODBUS_EXCEPTION_GATEWAY_TARGET);
        return;
    }
    const auto ranges = rangesOf(request.data(), length);
    const bool covered = std::all_of(ranges.begin(), ranges.end(), [&](const auto& range) {
        return bank->second->covers(range.first, range.second);
    });
    if (!ranges.empty() && !covered) {
        modbus_reply_exception(context_, request.data(), MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS);
        return;
    }
    modbus_reply(context_, request.data(), length, bank->second->mapping());
    // `modbus_reply` has applied the write by now, so the listener can read the new registers. It
    // must not take the link down, which would destroy the client still being served.
    if (writes(request[FunctionByte]) && onWrite_) {
        onWrite_(unit);
    }
}

void ModbusServer::replyDue(SteadyTime now) {
    std::vector<Client*> broken;
    for (const auto& client : clients_) {
        if (client->pending.empty() || client->due > now) {
            continue;
        }
        const std::vector<std::uint8_t> request = std::move(client->pending);
        // Must be empty before `serveReceived`, which takes no frame while one is pending.
        client->pending.clear();
        reply(*client, request.data(), static_cast<int>(request.size()));
        // Requests buffered behind the parked one come next and may be parked in turn. With a
        // stall of 200 ms, two requests read together at 0 are due at 200 and, if the first is
        // answered then, at 400. Reading resumes only when none is parked.
        if (!serveReceived(*client, now)) {
            broken.push_back(client.get());
        } else if (client->pending.empty()) {
            poller_.setReading(client->fd, *client, true);
        }
    }
    // Closed after the loop, because `close` removes elements from `clients_`.
    for (Client* client : broken) {
        close(*client);
    }
}

std::optional<SteadyTime> ModbusServer::nextDue() const {
    std::optional<SteadyTime> earliest;
    for (const auto& client : clients_) {
        if (!client->pending.empty() && (!earliest || client->due < *earliest)) {
            earliest = client->due;
        }
    }
    return earliest;
}

}  // namespace mervane::simplant
