// The plain connection against a scripted broker on the loopback: a socket that this test
// writes the broker's bytes to, one by one where it matters, and reads the client's packets from.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "backends/mqtt/MqttClient.h"
#include "backends/mqtt/WirePackets.h"

namespace mervane::mqtt {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A listening socket on 127.0.0.1 and the one client it accepts.
class ScriptedBroker {
  public:
    ScriptedBroker() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener_ < 0 ||
            ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(listener_, 1) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("no listening socket for the scripted broker");
        }
        port_ = ntohs(address.sin_port);
    }
    ~ScriptedBroker() {
        for (const int descriptor : {client_, listener_}) {
            if (descriptor >= 0) {
                ::close(descriptor);
            }
        }
    }
    ScriptedBroker(const ScriptedBroker&) = delete;
    ScriptedBroker& operator=(const ScriptedBroker&) = delete;

    std::string uri() const { return "tcp://127.0.0.1:" + std::to_string(port_); }

    // Accepts the client, takes its CONNECT and accepts it.
    void acceptClient() {
        pollfd ready{listener_, POLLIN, 0};
        ASSERT_EQ(::poll(&ready, 1, 5000), 1);
        client_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        ASSERT_GE(client_, 0);
        const auto connect = awaitPacket(wire::Type::Connect, 5s);
        ASSERT_TRUE(connect);
        send(std::string("\x20\x02\x00\x00", 4));
    }

    void send(const std::string& bytes) const {
        ASSERT_EQ(::send(client_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
    }

    // The next packet of `type` from the client within `wait`, skipping others: its body.
    std::optional<std::string> awaitPacket(wire::Type type, Clock::duration wait) {
        const auto deadline = Clock::now() + wait;
        while (true) {
            wire::Packet packet;
            std::size_t size = 0;
            if (wire::frame(received_, packet, size) == wire::Framed::Packet) {
                const std::string body(packet.body);
                const wire::Type got = packet.type();
                received_.erase(0, size);
                if (got == type) {
                    return body;
                }
                continue;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            pollfd ready{client_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) != 1) {
                return std::nullopt;
            }
            char chunk[4096];
            const ssize_t got = ::recv(client_, chunk, sizeof chunk, 0);
            if (got <= 0) {
                return std::nullopt;
            }
            received_.append(chunk, static_cast<std::size_t>(got));
        }
    }

  private:
    int listener_ = -1;
    int client_ = -1;
    int port_ = 0;
    std::string received_;
};

struct Received {
    std::string topic;
    std::string payload;
    bool retained;
    bool operator==(const Received&) const = default;
};

// The client's handlers, as the session's network thread calls them.
class Recorder {
  public:
    MqttClient::Handlers handlers() {
        return {[this](std::string_view topic, std::string_view payload, bool retained) {
                    const std::lock_guard lock(mutex_);
                    messages_.push_back({std::string(topic), std::string(payload), retained});
                    changed_.notify_all();
                },
                [this] {
                    const std::lock_guard lock(mutex_);
                    lost_ = true;
                    changed_.notify_all();
                }};
    }

    std::vector<Received> awaitMessages(std::size_t count, Clock::duration wait) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, wait, [&] { return messages_.size() >= count; });
        return messages_;
    }

    bool awaitLost(Clock::duration wait) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, wait, [&] { return lost_; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Received> messages_;
    bool lost_ = false;
};

// A client connected to `broker`.
std::unique_ptr<MqttClient> connectedClient(ScriptedBroker& broker, Recorder& recorder) {
    MqttOptions options;
    options.broker = broker.uri();
    options.clientId = "wire-test";
    auto client = makeMqttClient(options, recorder.handlers(), 16);
    auto connected = std::async(std::launch::async, [&] {
        return client->connect({"mervane/clients/wire-test/online", "false"}, [] { return false; });
    });
    broker.acceptClient();
    EXPECT_EQ(connected.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(connected.get());
    return client;
}

std::string publishBytes(const std::string& topic, const std::string& payload, bool retained,
                         std::uint16_t id) {
    std::string bytes;
    wire::putPublish(bytes, topic, payload, retained, id);
    return bytes;
}

// A short PUBLISH with QoS 0, which the client never sends and so has no encoder for.
std::string qos0PublishBytes(const std::string& topic, const std::string& payload) {
    const std::string body =
        std::string{static_cast<char>(topic.size() >> 8), static_cast<char>(topic.size() & 0xff)} +
        topic + payload;
    EXPECT_LT(body.size(), 128U);
    return std::string{'\x30', static_cast<char>(body.size())} + body;
}

// Several packets in one read, and one packet spread over many reads (byte by byte at its
// start, and longer than one read of the client takes), each reach the handler whole and in
// order, and every QoS 1 message is acknowledged with its own id.
TEST(WireConnection, PacketsAreTakenWholeHoweverTheReadsCutThem) {
    ScriptedBroker broker;
    Recorder recorder;
    const auto client = connectedClient(broker, recorder);

    std::string large(70'000, '1');
    large.front() = '[';
    large.back() = ']';
    broker.send(publishBytes("a/first", "[1]", true, 7) + qos0PublishBytes("a/second", "[2]"));
    const std::string spread = publishBytes("a/third", large, false, 8);
    for (std::size_t at = 0; at < 12; ++at) {
        broker.send(spread.substr(at, 1));
        std::this_thread::sleep_for(2ms);
    }
    broker.send(spread.substr(12));

    const std::vector<Received> expected{
        {"a/first", "[1]", true}, {"a/second", "[2]", false}, {"a/third", large, false}};
    EXPECT_EQ(recorder.awaitMessages(3, 5s), expected);
    EXPECT_EQ(broker.awaitPacket(wire::Type::Puback, 2s), std::string("\x00\x07", 2));
    EXPECT_EQ(broker.awaitPacket(wire::Type::Puback, 2s), std::string("\x00\x08", 2));
}

// A broker that breaks the protocol loses the connection, which is reported lost; nothing of
// the broken packet reaches the handler.
TEST(WireConnection, ABrokerThatBreaksTheProtocolLosesTheConnection) {
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"a length of five bytes", std::string("\x30\xff\xff\xff\xff\x01", 6)},
        {"a publish with QoS 3", std::string("\x36\x05\x00\x01t\x00\x01", 7)},
        {"a second CONNACK", std::string("\x20\x02\x00\x00", 4)},
        {"a SUBSCRIBE, which only clients send", std::string("\x82\x06\x00\x01\x00\x01t\x01", 8)},
    };
    for (const Case& broken : cases) {
        SCOPED_TRACE(broken.what);
        ScriptedBroker broker;
        Recorder recorder;
        const auto client = connectedClient(broker, recorder);
        broker.send(broken.bytes);
        EXPECT_TRUE(recorder.awaitLost(3s));
        EXPECT_FALSE(client->isConnected());
        EXPECT_TRUE(recorder.awaitMessages(1, 0s).empty());
    }
}

// A login that MQTT cannot carry (a password file whose first line is longer than 64 KiB) fails
// the attempt as the client's error, without showing the password; nothing is sent.
TEST(WireConnection, ALoginLongerThanMqttCarriesFailsTheAttemptWithoutShowingIt) {
    ScriptedBroker broker;
    Recorder recorder;
    MqttOptions options;
    options.broker = broker.uri();
    options.clientId = "wire-test";
    options.username = "hall3";
    options.password = std::string(70'000, 's');
    const auto client = makeMqttClient(options, recorder.handlers(), 16);
    try {
        client->connect({"mervane/clients/wire-test/online", "false"}, [] { return false; });
        FAIL() << "the attempt did not fail";
    } catch (const ClientError& refused) {
        EXPECT_EQ(std::string(refused.what()).find("sss"), std::string::npos) << refused.what();
    }
    EXPECT_FALSE(client->isConnected());
}

// An idle connection pings the broker within its keep-alive of 5 s, and a broker that leaves
// the ping unanswered for as long is taken for gone.
TEST(WireConnection, AnIdleConnectionPingsAndAnUnansweredPingEndsIt) {
    ScriptedBroker broker;
    Recorder recorder;
    const auto client = connectedClient(broker, recorder);
    const auto start = Clock::now();
    EXPECT_TRUE(broker.awaitPacket(wire::Type::Pingreq, 7s));
    EXPECT_GE(Clock::now() - start, 4s);
    EXPECT_FALSE(recorder.awaitLost(3s));
    EXPECT_TRUE(recorder.awaitLost(5s));
}

}  // namespace
}  // namespace mervane::mqtt
