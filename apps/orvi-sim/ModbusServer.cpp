#include "apps/orvi-sim/ModbusServer.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iostream>
#include <stdexcept>
#include <system_error>

namespace mervane::simplant {
namespace {

constexpr int UnitByte = 6;
constexpr int FunctionByte = 7;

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
    const int function = request[FunctionByte];
    if ((function == MODBUS_FC_READ_HOLDING_REGISTERS ||
         function == MODBUS_FC_WRITE_MULTIPLE_REGISTERS) &&
        length >= 12) {
        return {{wordAt(request, 8), wordAt(request, 10)}};
    }
    if (function == MODBUS_FC_WRITE_SINGLE_REGISTER && length >= 10) {
        return {{wordAt(request, 8), 1}};
    }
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

ModbusServer::ModbusServer(std::string host, int port)
    : host_(std::move(host)),
      port_(port),
      address_(host_ + ":" + std::to_string(port_)),
      context_(modbus_new_tcp("0.0.0.0", port_)) {
    if (context_ == nullptr) {
        throw std::runtime_error("cannot create a Modbus context for " + address_);
    }
    // A client that sends half a request holds the loop this long at most.
    modbus_set_byte_timeout(context_, 0, 200000);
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
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0) {
        const std::string cause = std::error_code(errno, std::system_category()).message();
        ::close(listener_);
        listener_ = -1;
        throw std::runtime_error("cannot listen on " + address_ + ": " + cause);
    }
}

void ModbusServer::setLinkUp(bool up) {
    if (!up) {
        for (const auto& client : clients_) {
            ::close(client->fd);
        }
        clients_.clear();
        if (listener_ >= 0) {
            ::close(listener_);
            listener_ = -1;
        }
    } else if (listener_ < 0) {
        listen();
    }
}

void ModbusServer::setStall(int unit, std::chrono::milliseconds delay) {
    stalls_[unit] = delay;
}

void ModbusServer::addPollDescriptors(std::vector<pollfd>& descriptors) const {
    if (listener_ >= 0) {
        descriptors.push_back({listener_, POLLIN, 0});
    }
    for (const auto& client : clients_) {
        // A client waiting for a delayed reply sends nothing more that it expects answered.
        if (client->pending.empty()) {
            descriptors.push_back({client->fd, POLLIN, 0});
        }
    }
}

void ModbusServer::handle(const std::vector<pollfd>& descriptors, SteadyTime now) {
    const auto ready = [&](int fd) {
        return std::any_of(descriptors.begin(), descriptors.end(), [fd](const pollfd& entry) {
            return entry.fd == fd && (entry.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
        });
    };
    for (std::size_t i = 0; i < clients_.size();) {
        Client& client = *clients_[i];
        if (client.pending.empty() && ready(client.fd) && !receive(client, now)) {
            ::close(client.fd);
            clients_.erase(clients_.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
    if (listener_ >= 0 && ready(listener_)) {
        accept();
    }
}

void ModbusServer::accept() {
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
        return;
    }
    // libmodbus waits with select(), which cannot watch a descriptor of FD_SETSIZE or more.
    if (fd >= FD_SETSIZE) {
        std::cerr << "orvi-sim: " << address_ << ": a client refused, its descriptor " << fd
                  << " is at or above " << FD_SETSIZE << '\n';
        ::close(fd);
        return;
    }
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    clients_.push_back(std::make_unique<Client>(Client{fd, {}, 0, {}}));
}

bool ModbusServer::receive(Client& client, SteadyTime now) {
    std::uint8_t request[MODBUS_TCP_MAX_ADU_LENGTH];
    modbus_set_socket(context_, client.fd);
    const int length = modbus_receive(context_, request);
    if (length <= 0) {
        return length == 0;
    }
    const auto stall = stalls_.find(request[UnitByte]);
    if (stall != stalls_.end() && stall->second.count() > 0) {
        client.pending.assign(request, request + length);
        client.pendingLength = length;
        client.due = now + stall->second;
        return true;
    }
    reply(client, request, length);
    return true;
}

void ModbusServer::reply(Client& client, const std::uint8_t* request, int length) {
    modbus_set_socket(context_, client.fd);
    const int unit = request[UnitByte];
    const auto bank = banks_.find(unit);
    if (bank == banks_.end()) {
        modbus_reply_exception(context_, request, MODBUS_EXCEPTION_GATEWAY_TARGET);
        return;
    }
    const auto ranges = rangesOf(request, length);
    const bool covered = std::all_of(ranges.begin(), ranges.end(), [&](const auto& range) {
        return bank->second->covers(range.first, range.second);
    });
    if (!ranges.empty() && !covered) {
        modbus_reply_exception(context_, request, MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS);
        return;
    }
    modbus_reply(context_, request, length, bank->second->mapping());
    if (writes(request[FunctionByte]) && onWrite_) {
        onWrite_(unit);
    }
}

void ModbusServer::replyDue(SteadyTime now) {
    for (const auto& client : clients_) {
        if (!client->pending.empty() && client->due <= now) {
            const std::vector<std::uint8_t> request = std::move(client->pending);
            client->pending.clear();
            reply(*client, request.data(), client->pendingLength);
        }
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
