#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <charconv>
#include <filesystem>
#include <string>
#include <vector>

#include "mqtt/MqttTestBackend.h"

namespace mervane::testing {
namespace {

// TCP_NODELAY of each TCP socket of the process connected to `port` on the loopback.
std::vector<int> noDelayOfConnectionsTo(int port) {
    std::vector<int> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const std::string name = entry.path().filename().string();
        int fd = -1;
        if (std::from_chars(name.data(), name.data() + name.size(), fd).ec != std::errc{}) {
            continue;
        }
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0 ||
            peer.sin_family != AF_INET || ntohs(peer.sin_port) != port) {
            continue;
        }
        int value = -1;
        socklen_t valueLength = sizeof value;
        EXPECT_EQ(::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &value, &valueLength), 0);
        found.push_back(value);
    }
    return found;
}

// With Nagle's algorithm on, each QoS 1 publish waits some 40 ms for the broker's delayed
// acknowledgement of the previous segment, and a thread of controls handing on many blocks one
// after the other is held for seconds. The session's connection has it off, also after the
// broker restarted.
TEST(TcpNoDelayTest, TheSessionsConnectionToTheBrokerHasNagleOffOnEveryConnection) {
    MqttTestBroker broker;
    MqttTestBackend backend(broker);
    ASSERT_TRUE(backend.waitConnected());
    const auto first = noDelayOfConnectionsTo(broker.port());
    ASSERT_EQ(first.size(), 1u);
    EXPECT_NE(first.front(), 0);

    broker.stop();
    ASSERT_TRUE(backend.waitConnected(false));
    broker.start();
    ASSERT_TRUE(backend.waitConnected());
    const auto again = noDelayOfConnectionsTo(broker.port());
    ASSERT_EQ(again.size(), 1u);
    EXPECT_NE(again.front(), 0);
}

}  // namespace
}  // namespace mervane::testing
