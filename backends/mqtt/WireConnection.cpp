// The connection kind for plain TCP brokers: a non-blocking socket with the MQTT 3.1.1 packets
// framed here. What the socket holds is read in one call and framed in place, and what is to go
// out is written in one call: a calling thread writes its own packet when nothing waits before
// it, so a publish costs its caller one system call and wakes nobody; only what a full socket
// leaves waits for the network job.
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "backends/mqtt/ClientConnection.h"
#include "backends/mqtt/WirePackets.h"

namespace mervane::mqtt {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto KeepAlive = std::chrono::seconds(KeepAliveSeconds);
// The bytes one read takes, and the reads of one turn at most, so that the acknowledgements a
// flood calls for are written soon.
constexpr std::size_t ReadChunk = 64 * 1024;
constexpr int ReadsPerTurn = 4;

std::string connackText(int code) {
    switch (code) {
        case 1:
            return "unacceptable protocol version";
        case 2:
            return "identifier rejected";
        case 3:
            return "broker unavailable";
        case 4:
            return "bad user name or password";
        case 5:
            return "not authorised";
        default:
            return "return code " + std::to_string(code);
    }
}

class WireConnection final : public ClientConnection {
  public:
    WireConnection(const MqttOptions& options, const MqttClient::Will& will,
                   const MqttClient::Handlers& handlers, int bufferedMessages)
        : ClientConnection(handlers, bufferedMessages) {
        try {
            wire::putConnect(out_,
                             {options.clientId, will.topic, will.payload, options.username,
                              options.password, static_cast<std::uint16_t>(KeepAliveSeconds)});
        } catch (const std::length_error&) {
            // A user name or password of more than 64 KiB (a password file whose first line
            // is that long) fails the attempt; the text never shows either.
            throw ClientError("the login: a user name or password longer than MQTT allows");
        }
    }

    ~WireConnection() override {
        if (socket_ >= 0) {
            ::close(socket_);
        }
    }

    void start(const std::string& host, const std::string& port) override {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        const int resolved = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
        if (resolved != 0) {
            throw ClientError("connect: " + std::string(::gai_strerror(resolved)));
        }
        int error = 0;
        // The first address whose connection gets under way is the one, as with a blocking
        // client's first answer.
        for (const addrinfo* address = found; address != nullptr && socket_ < 0;
             address = address->ai_next) {
            const int candidate =
                ::socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                         address->ai_protocol);
            if (candidate < 0) {
                error = errno;
                continue;
            }
            const int on = 1;
            ::setsockopt(candidate, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            if (::connect(candidate, address->ai_addr, address->ai_addrlen) == 0 ||
                errno == EINPROGRESS) {
                socket_ = candidate;
            } else {
                error = errno;
                ::close(candidate);
            }
        }
        ::freeaddrinfo(found);
        if (socket_ < 0) {
            throw ClientError("connect: " + std::string(std::strerror(error)));
        }
        lastIn_ = Clock::now();
        noteSent();
    }

    bool subscribe(const std::string& topic) override {
        const std::lock_guard lock(outMutex_);
        wire::putSubscribe(out_, nextId(), topic);
        return !sendLocked();
    }

    bool unsubscribe(const std::string& topic) override {
        const std::lock_guard lock(outMutex_);
        wire::putUnsubscribe(out_, nextId(), topic);
        return !sendLocked();
    }

    bool disconnect() override {
        const std::lock_guard lock(outMutex_);
        wire::putDisconnect(out_);
        sendLocked();
        return true;
    }

    int socket() const override { return state() == State::Ended ? -1 : socket_; }

    bool wantWrite() const override {
        const std::lock_guard lock(outMutex_);
        return connecting_ || !out_.empty();
    }

    void drive(short events, bool, bool misc) override {
        if (connecting_) {
            if ((events & (POLLOUT | POLLERR | POLLHUP)) == 0) {
                return;
            }
            int error = 0;
            socklen_t length = sizeof error;
            ::getsockopt(socket_, SOL_SOCKET, SO_ERROR, &error, &length);
            if (error != 0) {
                finish(std::strerror(error));
                return;
            }
            const std::lock_guard lock(outMutex_);
            connecting_ = false;
        }
        if ((events & (POLLIN | POLLERR | POLLHUP)) != 0 && !readAvailable()) {
            return;
        }
        if (!flush()) {
            return;
        }
        if (misc) {
            keepAlive();
        }
    }

  protected:
    int queuePublish(const std::string& topic, const std::string& payload, bool retained,
                     bool& wake) override {
        const std::lock_guard lock(outMutex_);
        std::uint16_t id = nextId();
        while (awaitsAcknowledgement(id)) {
            id = nextId();
        }
        try {
            wire::putPublish(out_, topic, payload, retained, id);
        } catch (const std::length_error& tooLong) {
            throw ClientError(std::string("publish: ") + tooLong.what());
        }
        wake = !sendLocked();
        return id;
    }

  private:
    // A packet id, never 0; under the lock of what is to go out.
    std::uint16_t nextId() {
        lastId_ = static_cast<std::uint16_t>(lastId_ == 0xffff ? 1 : lastId_ + 1);
        return lastId_;
    }

    void noteSent() { lastOut_.store(Clock::now().time_since_epoch().count()); }

    // Writes what is to go out as far as the socket takes it, under its lock: true once all of
    // it went. A socket that failed leaves its bytes for the network job, whose write then ends
    // the connection with the reason.
    bool sendLocked() {
        if (connecting_) {
            return out_.empty();
        }
        while (!out_.empty()) {
            const ssize_t sent =
                ::send(socket_, out_.data(), out_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent < 0) {
                if (errno == EINTR) {
                    continue;
                }
                sendError_ = errno == EAGAIN || errno == EWOULDBLOCK ? 0 : errno;
                return false;
            }
            out_.erase(0, static_cast<std::size_t>(sent));
            noteSent();
        }
        return true;
    }

    // The network job's write; false when it ended the connection.
    bool flush() {
        int error = 0;
        {
            const std::lock_guard lock(outMutex_);
            sendLocked();
            error = sendError_;
        }
        return error == 0 || finish(std::strerror(error));
    }

    void queue(void (*put)(std::string&, std::uint16_t), std::uint16_t id) {
        const std::lock_guard lock(outMutex_);
        put(out_, id);
    }

    // Reads what the socket holds and handles each whole packet of it; false when it ended
    // the connection. A read lands in the chunk, and is framed there when nothing was left over
    // from the read before; only the bytes of a packet not yet whole are kept.
    bool readAvailable() {
        for (int turn = 0; turn < ReadsPerTurn; ++turn) {
            const ssize_t got = ::recv(socket_, chunk_.get(), ReadChunk, 0);
            if (got == 0) {
                return finish("the broker closed the connection");
            }
            if (got < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return errno == EAGAIN || errno == EWOULDBLOCK || finish(std::strerror(errno));
            }
            lastIn_ = Clock::now();
            const std::string_view taken(chunk_.get(), static_cast<std::size_t>(got));
            if (in_.empty()) {
                const std::size_t used = handlePackets(taken);
                in_.assign(taken.substr(std::min(used, taken.size())));
            } else {
                in_.append(taken);
                in_.erase(0, handlePackets(in_));
            }
            if (over_) {
                return false;
            }
            // A read that did not fill its chunk took all there was.
            if (static_cast<std::size_t>(got) < ReadChunk) {
                return true;
            }
        }
        return true;
    }

    // Handles every whole packet at the front of `bytes`: how many bytes they took.
    std::size_t handlePackets(std::string_view bytes) {
        std::size_t at = 0;
        while (!over_ && at < bytes.size()) {
            wire::Packet packet;
            std::size_t size = 0;
            const wire::Framed framed = wire::frame(bytes.substr(at), packet, size);
            if (framed == wire::Framed::Incomplete) {
                break;
            }
            if (framed == wire::Framed::Malformed || !handle(packet)) {
                finish("the broker broke the MQTT protocol");
                break;
            }
            at += size;
        }
        return at;
    }

    // Ends the connection from the network job; false, for its callers to return.
    bool finish(const std::string& reason, int returnCode = 0) {
        over_ = true;
        end(reason, returnCode);
        return false;
    }

    // One packet from the broker; false when it breaks the protocol.
    bool handle(const wire::Packet& packet) {
        if (!answered_) {
            int code = 0;
            if (packet.type() != wire::Type::Connack || !wire::readConnackCode(packet, code)) {
                return false;
            }
            answered_ = true;
            if (code != 0) {
                finish("the broker refused the connection: " + connackText(code), code);
                return true;
            }
            accepted();
            return true;
        }
        std::uint16_t id = 0;
        switch (packet.type()) {
            case wire::Type::Publish:
                return handleMessage(packet);
            case wire::Type::Puback:
                if (!wire::readPacketId(packet, id)) {
                    return false;
                }
                acknowledged(id);
                return true;
            case wire::Type::Pubrel:
                if (!wire::readPacketId(packet, id)) {
                    return false;
                }
                queue(&wire::putPubcomp, id);
                return true;
            case wire::Type::Suback:
            case wire::Type::Unsuback:
                return wire::readPacketId(packet, id);
            case wire::Type::Pingresp:
                pingSent_.reset();
                return true;
            default:
                return false;
        }
    }

    bool handleMessage(const wire::Packet& packet) {
        wire::Message message;
        if (!wire::readPublish(packet, message)) {
            return false;
        }
        deliver(message.topic, message.payload, message.retained);
        // A message with QoS 2 (which a broker sends only to a subscription of QoS 2, never made
        // here) is taken once on its arrival, and its release answered so that the broker lets
        // go of it.
        if (message.qos == 1) {
            queue(&wire::putPuback, message.id);
        } else if (message.qos == 2) {
            queue(&wire::putPubrec, message.id);
        }
        return true;
    }

    // Sends a ping when nothing went out or came in for the keep-alive, and ends the connection
    // when the broker left a ping unanswered that long.
    void keepAlive() {
        if (!answered_) {
            return;
        }
        const auto now = Clock::now();
        if (pingSent_) {
            if (now - *pingSent_ >= KeepAlive) {
                finish("the broker did not answer within the keep-alive");
            }
            return;
        }
        const Clock::time_point lastOut{Clock::duration(lastOut_.load())};
        if (now - lastOut >= KeepAlive || now - lastIn_ >= KeepAlive) {
            {
                const std::lock_guard lock(outMutex_);
                wire::putPingreq(out_);
            }
            pingSent_ = now;
            flush();
        }
    }

    int socket_ = -1;

    // What is to go out, and the socket's writes; callers and the network job share them.
    mutable std::mutex outMutex_;
    std::string out_;
    std::uint16_t lastId_ = 0;
    int sendError_ = 0;
    std::atomic<Clock::rep> lastOut_{0};

    // Touched only by the network job once the connection is under way.
    bool connecting_ = true;
    bool answered_ = false;
    bool over_ = false;
    const std::unique_ptr<char[]> chunk_ = std::make_unique<char[]>(ReadChunk);
    std::string in_;
    Clock::time_point lastIn_;
    std::optional<Clock::time_point> pingSent_;
};

}  // namespace

std::shared_ptr<ClientConnection> makeWireConnection(const MqttOptions& options,
                                                     const MqttClient::Will& will,
                                                     const MqttClient::Handlers& handlers,
                                                     int bufferedMessages) {
    return std::make_shared<WireConnection>(options, will, handlers, bufferedMessages);
}

}  // namespace mervane::mqtt
