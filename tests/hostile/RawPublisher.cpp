#include "hostile/RawPublisher.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace mervane::hostile {
namespace {

using Clock = std::chrono::steady_clock;

// An MQTT packet: its first byte, the remaining length as a variable-length number, the rest.
std::string packet(unsigned char type, const std::string& rest) {
    std::string bytes(1, static_cast<char>(type));
    std::size_t length = rest.size();
    do {
        unsigned char digit = length % 128;
        length /= 128;
        if (length > 0) {
            digit |= 0x80;
        }
        bytes.push_back(static_cast<char>(digit));
    } while (length > 0);
    return bytes + rest;
}

// A string with its 16-bit length ahead, as MQTT writes topic names and client ids.
std::string prefixed(const std::string& text) {
    return std::string{static_cast<char>(text.size() >> 8), static_cast<char>(text.size() & 0xFF)} +
           text;
}

std::string publishPacket(const std::string& topic, const std::string& payload, bool retained) {
    return packet(retained ? 0x31 : 0x30, prefixed(topic) + payload);
}

[[noreturn]] void failWith(const std::string& what) {
    throw std::runtime_error("raw MQTT publisher: " + what + " (" + std::strerror(errno) + ")");
}

}  // namespace

RawPublisher::RawPublisher(int port, const std::string& clientId) {
    socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket_ < 0) {
        failWith("no socket");
    }
    // A broker that stops reading never holds a write for longer than this.
    const timeval sendBound{5, 0};
    setsockopt(socket_, SOL_SOCKET, SO_SNDTIMEO, &sendBound, sizeof sendBound);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(socket_);
        failWith("cannot connect to port " + std::to_string(port));
    }
    // Protocol name and level 4 (3.1.1), clean session, keep-alive 60 s.
    send(packet(0x10, prefixed("MQTT") + std::string{4, 0x02, 0, 60} + prefixed(clientId)));
    const std::string acknowledgement = receive(4, std::chrono::seconds(5));
    if (acknowledgement[0] != 0x20 || acknowledgement[3] != 0) {
        ::close(socket_);
        throw std::runtime_error("raw MQTT publisher: the broker refused the connection");
    }
}

RawPublisher::~RawPublisher() {
    const std::string disconnect{static_cast<char>(0xE0), 0};
    (void)::send(socket_, disconnect.data(), disconnect.size(), MSG_NOSIGNAL);
    ::close(socket_);
}

void RawPublisher::publish(const std::string& topic, const std::string& payload, bool retained) {
    send(publishPacket(topic, payload, retained));
}

std::size_t RawPublisher::flood(const std::string& topic, const std::string& payload,
                                std::size_t count, std::size_t perSecond,
                                std::chrono::milliseconds bound) {
    // Many packets a write, so that the broker and not the system calls set the pace.
    const std::string one = publishPacket(topic, payload, false);
    const std::size_t perWrite = std::max<std::size_t>(1, 64 * 1024 / one.size());
    std::string batch;
    for (std::size_t i = 0; i < perWrite; ++i) {
        batch += one;
    }
    const auto start = Clock::now();
    const auto until = start + bound;
    std::size_t sent = 0;
    while (sent < count && Clock::now() < until) {
        if (perSecond > 0) {
            const double due = std::chrono::duration<double>(Clock::now() - start).count() *
                               static_cast<double>(perSecond);
            if (static_cast<double>(sent) >= due) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                continue;
            }
        }
        const std::size_t now = std::min(perWrite, count - sent);
        send(now == perWrite ? batch : batch.substr(0, now * one.size()));
        sent += now;
    }
    return sent;
}

void RawPublisher::settle(std::chrono::milliseconds bound) {
    send(std::string{static_cast<char>(0xC0), 0});
    if (receive(2, bound)[0] != static_cast<char>(0xD0)) {
        throw std::runtime_error("raw MQTT publisher: no answer to the ping");
    }
}

void RawPublisher::send(const std::string& bytes) const {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t now =
            ::send(socket_, bytes.data() + written, bytes.size() - written, MSG_NOSIGNAL);
        if (now < 0 && errno == EINTR) {
            continue;
        }
        if (now <= 0) {
            failWith("cannot write to the broker");
        }
        written += static_cast<std::size_t>(now);
    }
}

std::string RawPublisher::receive(std::size_t size, std::chrono::milliseconds bound) const {
    std::string bytes;
    const auto until = Clock::now() + bound;
    while (bytes.size() < size) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
        pollfd readable{socket_, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&readable, 1, static_cast<int>(left.count())) <= 0) {
            throw std::runtime_error("raw MQTT publisher: no answer from the broker in time");
        }
        char buffer[64];
        const ssize_t now =
            ::recv(socket_, buffer, std::min(sizeof buffer, size - bytes.size()), 0);
        if (now <= 0) {
            failWith("the broker closed the connection");
        }
        bytes.append(buffer, static_cast<std::size_t>(now));
    }
    return bytes;
}

}  // namespace mervane::hostile
