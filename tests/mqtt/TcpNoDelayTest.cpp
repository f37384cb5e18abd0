#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include "backends/mqtt/TcpNoDelay.h"

namespace mervane::mqtt {
namespace {

int noDelayOf(int fd) {
    int value = -1;
    socklen_t length = sizeof value;
    EXPECT_EQ(::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &value, &length), 0);
    return value;
}

// A loopback connection, both ends open while the test runs; a UNIX socket pair beside it.
TEST(TcpNoDelayTest, EveryTcpSocketGetsItOnceAndOtherSocketsAreLeftAlone) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), length), 0);
    const int server = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(server, 0);
    int unixPair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, unixPair), 0);
    ASSERT_EQ(noDelayOf(client), 0);

    // The listener, the client and the accepted end.
    EXPECT_EQ(setNoDelayOnEveryTcpSocket(), 3);
    EXPECT_NE(noDelayOf(client), 0);
    EXPECT_NE(noDelayOf(server), 0);
    // Nothing left to change.
    EXPECT_EQ(setNoDelayOnEveryTcpSocket(), 0);

    for (const int fd : {listener, client, server, unixPair[0], unixPair[1]}) {
        ::close(fd);
    }
}

}  // namespace
}  // namespace mervane::mqtt
