/*
 * Talks to the simulator's Modbus server through real loopback sockets, without a second thread.
 * The server moves on only while serve() dispatches the poller they share, so connecting and
 * receiving both go through serve(). The tests send whole, joined and split requests, damaged
 * headers, and a request over a connection with a high descriptor number, and compare the reply
 * byte by byte.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "ModbusPeers.h"
#include "apps/orvi-sim/ModbusServer.h"
#include "apps/process/DescriptorLimit.h"

namespace mervane::simplant {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A read of `count` holding registers from `address` of unit 1, transaction `id`.
Bytes readRequest(int id, int address, int count) {
    // The length field, 6, counts what follows it: unit, function code 3, two address bytes and
    // two count bytes. The count's high byte is fixed at 0, so a count above 255 would be cut off.
    // Transaction 7 reading one register at address 1 is 0 7 0 0 0 6 1 3 0 1 0 1.
    return {static_cast<std::uint8_t>(id >> 8),
            static_cast<std::uint8_t>(id),
            0,
            0,
            0,
            6,
            1,
            3,
            static_cast<std::uint8_t>(address >> 8),
            static_cast<std::uint8_t>(address),
            0,
            static_cast<std::uint8_t>(count)};
}

// orvi-sim's Modbus server on a free loopback port, driven by the test's own thread, with ten
// registers of a tag at address 0 of unit 1.
class SimModbusServerTest : public ::testing::Test {
  protected:
    SimModbusServerTest() {
        plant::Tag tag;
        tag.name = "T";
        tag.address = 0;
        tag.count = 10;
        server.bank(1).cover(tag);
        // Two different bytes, so a reply with them swapped would not pass.
        server.bank(1).mapping()->tab_registers[1] = 0x1234;
    }

    int connectClient() {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        // No reply is due yet, so the result says nothing and is dropped.
        serve(fd, 5);  // accepts it
        return fd;
    }

    void send(int fd, const Bytes& bytes) {
        // ASSERT_EQ leaves this helper alone: the calling test runs on after a failed or partial
        // send.
        ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    }

    // Lets the server work until the client has something to read, `rounds` × 10 ms at most;
    // whether it has.
    bool serve(int client, int rounds = 200) {
        for (int round = 0; round < rounds; ++round) {
            // Waiting on the poller's own descriptor ends the round as soon as the server has
            // work; dispatch also runs when the 10 ms pass without any.
            pollfd ready{poller.descriptor(), POLLIN, 0};
            ::poll(&ready, 1, 10);
            poller.dispatch(std::chrono::steady_clock::now());
            // A timeout of 0 just looks. A connection the server closed counts as readable too,
            // which is how receive() comes to see the end.
            pollfd answer{client, POLLIN, 0};
            if (::poll(&answer, 1, 0) == 1) {
                return true;
            }
        }
        return false;
    }

    // Reads `size` bytes, or what came before the connection ended.
    Bytes receive(int fd, std::size_t size) {
        Bytes bytes(size);
        std::size_t got = 0;
        // TCP may deliver a reply in pieces, so reading goes on until all bytes are there, the
        // connection ends, or serve() runs out of rounds. The caller then gets the shorter result.
        while (got < size && serve(fd)) {
            const ssize_t part = ::recv(fd, bytes.data() + got, size - got, 0);
            if (part <= 0) {
                break;
            }
            got += static_cast<std::size_t>(part);
        }
        bytes.resize(got);
        return bytes;
    }

    // Members are built in this order and destroyed in reverse: the server takes the port and the
    // poller, so both must be declared before it.
    const int port = modbus::test::freeLoopbackPort();
    EventPoller poller;
    ModbusServer server{"127.0.0.1", port, poller};
};

// The reply to readRequest(id, 1, 1): register 1 holds 0x1234.
Bytes replyOfRegisterOne(int id) {
    // Length 5 is unit, function code, byte count and two data bytes; with the six bytes before
    // them the reply has 11.
    return {static_cast<std::uint8_t>(id >> 8),
            static_cast<std::uint8_t>(id),
            0,
            0,
            0,
            5,
            1,
            3,
            2,
            0x12,
            0x34};
}

TEST_F(SimModbusServerTest, RequestsInOneSegmentOrSplitAcrossSeveralAreEachAnswered) {
    const int client = connectClient();
    Bytes two = readRequest(7, 1, 1);
    const Bytes second = readRequest(8, 1, 1);
    two.insert(two.end(), second.begin(), second.end());
    send(client, two);
    const Bytes third = readRequest(9, 1, 1);
    // Five bytes end in the middle of the length field, so the server cannot know yet how long the
    // request is.
    send(client, Bytes(third.begin(), third.begin() + 5));
    EXPECT_EQ(receive(client, 22), (Bytes{0, 7, 0, 0, 0, 5, 1, 3, 2, 0x12, 0x34,  //
                                          0, 8, 0, 0, 0, 5, 1, 3, 2, 0x12, 0x34}));
    // Five rounds of at most 10 ms each with nothing to read count as no answer.
    EXPECT_FALSE(serve(client, 5)) << "half a request was answered";
    send(client, Bytes(third.begin() + 5, third.end()));
    EXPECT_EQ(receive(client, 11), replyOfRegisterOne(9));
    ::close(client);
}

TEST_F(SimModbusServerTest, AClientWhoseHeaderIsNotModbusTcpIsClosed) {
    struct Case {
        const char* what;
        std::size_t byte;
        std::uint8_t value;
    };
    // Byte 3 is the low byte of the protocol id, which is 0 in Modbus TCP, and byte 5 the low byte
    // of the length. A length of 1 leaves room for the unit but no function code; 255 is one more
    // than the largest, 254.
    const Case cases[] = {
        {"protocol id 1", 3, 1},
        {"length 1", 5, 1},
        {"length 255", 5, 255},
    };
    for (const Case& c : cases) {
        const int client = connectClient();
        Bytes request = readRequest(1, 1, 1);
        request[c.byte] = c.value;
        send(client, request);
        EXPECT_TRUE(receive(client, 11).empty()) << c.what;
        ::close(client);
    }
}

TEST_F(SimModbusServerTest, AClientOnADescriptorAbove1023IsServed) {
    // The test fills descriptors up to about 1100 and needs some more for the connection, hence
    // 1200.
    if (process::raiseDescriptorLimit() < 1200) {
        GTEST_SKIP() << "the descriptor limit stays below 1200";
    }
    // Descriptors held open until the next ones are above select()'s last, 1023.
    std::vector<int> held;
    // open() hands out the lowest free number, so keeping these open pushes the sockets made
    // afterwards upwards. The poller and the listening socket already exist and keep their low
    // numbers; the client and the connection accepted for it get high ones.
    for (int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC); fd >= 0 && fd < 1100;
         fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) {
        held.push_back(fd);
    }
    const int client = connectClient();
    EXPECT_GT(client, 1023);
    send(client, readRequest(3, 1, 1));
    EXPECT_EQ(receive(client, 11), replyOfRegisterOne(3));
    ::close(client);
    for (const int fd : held) {
        ::close(fd);
    }
}

}  // namespace
}  // namespace mervane::simplant
