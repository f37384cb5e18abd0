/*
 * Tests ModbusPlc over real TCP connections on the loopback: mostly against the Python register
 * server as a child process, once against a socket thread that answers wrongly, and once with
 * nobody listening. The fixture describes the endpoints and tags in a PlcSection; a test starts
 * the peer, builds the port from that section and calls it. Results are judged by the values and
 * failures the port gives, by the log of requests the peer keeps, and by the peer's registers as a
 * second client sees them. The peer has to be started before the port, or the first attempt to
 * connect may be refused.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <modbus.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "ModbusPeers.h"
#include "PortCalls.h"
#include "TemporaryFolder.h"
#include "backends/modbus/ModbusErrors.h"
#include "backends/modbus/ModbusPlc.h"
#include "base/Failure.h"

namespace mervane::modbus {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

constexpr const char* Block = "Ch1.Alpha_T_orvi<.mAlpha_orvi_datazs1>";
constexpr const char* Held = "Ch1.Alpha_T_orvi<.mAlpha_orvi_datavs1>";
constexpr const char* Counter = "Ch1.Alpha_T_orvi<.mAlpha_orvi_datazsauf1>";
constexpr const char* Wide = "Wide";
constexpr const char* PastTheEnd = "PastTheEnd";

using test::blockOf;
using test::failureOf;
using test::readsWithin;

// Gives the address and the values as the peer's preset option takes them: elements 7, 8, 9 at 300
// become "300:7,8,9". The block must have an element, since the last character is cut off as a
// surplus comma.
std::string presetOf(int address, const Array& block) {
    std::string text = std::to_string(address) + ":";
    for (const Variant& element : block.elements()) {
        text += std::to_string(element.toInt32()) + ",";
    }
    text.pop_back();
    return text;
}

// The pymodbus peer with a block of counter 7 held at 300, and a Modbus PLC on it: maxRead and
// maxWrite 100, time-out 300 ms; the peer's registers end at 1999.
class ModbusPlcTest : public ::testing::Test {
  protected:
    ModbusPlcTest() {
        plc.kind = plant::PlcSection::Kind::Modbus;
        plc.tagsFile = "tags.csv";
        plc.endpoints["line1"] = plant::Endpoint{.name = "line1",
                                                 .host = "127.0.0.1",
                                                 .port = port,
                                                 .unit = 1,
                                                 .timeoutMs = 300,
                                                 .maxRead = 100,
                                                 .maxWrite = 100};
        // The second endpoint has the same host and port, so it shares the connection of the
        // first; it differs in its name, its unit and the order of the two words of a 32-bit
        // value.
        plc.endpoints["low"] = plc.endpoints["line1"];
        plc.endpoints["low"].name = "low";
        plc.endpoints["low"].unit = 2;
        plc.endpoints["low"].wordOrder = plant::WordOrder::LowFirst;
        addTag(Block, "line1", 10, 220, plant::TagType::Int16);
        addTag(Held, "line1", 300, 220, plant::TagType::Int16);
        addTag(Counter, "line1", 230, 1, plant::TagType::Int16);
        // The count is in values, not registers: two Int32 values take the four registers from 600
        // to 603.
        addTag(Wide, "line1", 600, 2, plant::TagType::Int32);
        addTag("WideLow", "low", 700, 2, plant::TagType::Int32);
        // Starts inside the peer's registers but would run to 2009, past their end at 1999, so
        // that the peer itself has to refuse the read.
        addTag(PastTheEnd, "line1", 1990, 20, plant::TagType::Int16);
    }

    void addTag(const char* name, const char* endpoint, int address, int count,
                plant::TagType type) {
        plc.tags.push_back(plant::Tag{.name = name,
                                      .endpoint = endpoint,
                                      .address = address,
                                      .count = count,
                                      .type = type,
                                      .line = static_cast<int>(plc.tags.size()) + 2});
    }

    // The peer listens on the fixture's port each time, so a test can end it and start another one
    // that the same ModbusPlc finds again. It runs as long as the returned pointer is held.
    std::unique_ptr<test::PeerProcess> startPeer(std::vector<std::string> options = {}) {
        options.insert(options.end(), {"--preset", presetOf(300, blockOf(7))});
        return std::make_unique<test::PeerProcess>(test::registerServer(port, log, options), port);
    }

    // One line for each request in the order the peer got them, as "read 300 100": the kind, the
    // first register and the number of registers.
    std::vector<std::string> requests() const {
        std::ifstream in(log);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    void forgetRequests() const { std::ofstream(log, std::ios::trunc).flush(); }

    // The peer's registers, read by a plain libmodbus client.
    std::vector<std::uint16_t> peerRegisters(int address, int count, int unit = 1) const {
        // These reads go to the same peer and its log, so a test that compares requests() does so
        // before calling this.
        modbus_t* context = modbus_new_tcp("127.0.0.1", port);
        modbus_set_slave(context, unit);
        std::vector<std::uint16_t> registers(static_cast<std::size_t>(count));
        EXPECT_EQ(modbus_connect(context), 0);
        for (int offset = 0; offset < count; offset += 100) {
            const int n = std::min(100, count - offset);
            EXPECT_EQ(modbus_read_registers(context, address + offset, n, &registers[offset]), n);
        }
        modbus_close(context);
        modbus_free(context);
        return registers;
    }

    script::TemporaryFolder folder;
    std::string log = folder.path() + "/requests.log";
    int port = test::freeLoopbackPort();
    plant::PlcSection plc;
};

TEST_F(ModbusPlcTest, WrittenBlockArrivesWholeWithElementZeroLast) {
    const auto peer = startPeer();
    ModbusPlc modbus(plc);
    EXPECT_EQ(modbus.WriteValue(Block, Variant(blockOf(12))), 0);
    // With maxWrite 100 the 220 registers from 10 on are cut into 10 to 109, 110 to 209 and 210 to
    // 229. The piece with element 0, the counter, goes last: a PLC program that sees the new
    // counter then finds the rest of the block already there.
    EXPECT_EQ(requests(),
              (std::vector<std::string>{"write 110 100", "write 210 20", "write 10 100"}));
    const std::vector<std::uint16_t> registers = peerRegisters(10, 220);
    for (int k = 0; k < 220; ++k) {
        EXPECT_EQ(registers[k], blockOf(12).at(k).toInt32()) << "element " << k;
    }
}

TEST_F(ModbusPlcTest, HeldBlockReadsBackInThreeRequestsAndAHeadCheck) {
    const auto peer = startPeer();
    ModbusPlc modbus(plc);
    EXPECT_EQ(modbus.ReadValue(Held), Variant(blockOf(7)));
    // The fourth request reads element 0 once more. If it is still the same, the three pieces are
    // taken as parts of one block; if not, a new block may have come in between.
    EXPECT_EQ(requests(), (std::vector<std::string>{"read 300 100", "read 400 100", "read 500 20",
                                                    "read 300 1"}));
}

TEST_F(ModbusPlcTest, ReadWhoseHeadKeepsChangingIsRepeatedTwiceThenFails) {
    // The peer changes register 300 when it is read, so the check of element 0 cannot come out
    // equal.
    const auto peer = startPeer({"--bump-on-read", "300"});
    ModbusPlc modbus(plc);
    const Failure failure = failureOf([&] { modbus.ReadValue(Held); });
    EXPECT_EQ(failure.number(), error::BlockKeptChanging);
    EXPECT_NE(failure.description().find("element 0 changed during each of 3 reads"),
              std::string::npos)
        << failure.description();
    // Three attempts of four requests each: three pieces and the check.
    EXPECT_EQ(requests().size(), 12u);
    // The peer answered every request, so the failure belongs to the variable and not to the link.
    EXPECT_TRUE(modbus.allLinksUp());
}

TEST_F(ModbusPlcTest, ScalarIsOneRequest) {
    const auto peer = startPeer();
    ModbusPlc modbus(plc);
    EXPECT_EQ(modbus.WriteValue(Counter, Variant(Int16(42))), 0);
    EXPECT_EQ(modbus.ReadValue(Counter), Variant(Int16(42)));
    // A single register cannot be torn, so no second look at element 0 follows.
    EXPECT_EQ(requests(), (std::vector<std::string>{"write 230 1", "read 230 1"}));
}

TEST_F(ModbusPlcTest, Int32InBothWordOrders) {
    const auto peer = startPeer();
    ModbusPlc modbus(plc);
    Array values(VarType::Int32, 0, 1);
    // The high word is 0x1234 and the low word 0x5678. The other value, -2, is 0xFFFFFFFE, which
    // shows that the sign survives in both orders.
    values.set(0, std::int32_t{0x12345678});
    values.set(1, std::int32_t{-2});
    modbus.WriteValue(Wide, Variant(values));
    modbus.WriteValue("WideLow", Variant(values));
    EXPECT_EQ(peerRegisters(600, 4), (std::vector<std::uint16_t>{0x1234, 0x5678, 0xFFFF, 0xFFFE}));
    // Read as unit 2, the unit of the "low" endpoint; within each value the words are swapped, but
    // the values keep their order.
    EXPECT_EQ(peerRegisters(700, 4, 2),
              (std::vector<std::uint16_t>{0x5678, 0x1234, 0xFFFE, 0xFFFF}));
    EXPECT_EQ(modbus.ReadValue(Wide), Variant(values));
    EXPECT_EQ(modbus.ReadValue("WideLow"), Variant(values));
}

TEST_F(ModbusPlcTest, ValuesThatDoNotFitFailBeforeAnyRequest) {
    const auto peer = startPeer();
    ModbusPlc modbus(plc);
    struct Case {
        const char* name;
        Variant value;
        int number;
    };
    // One element more than the 220 of the tag.
    Array tooLong = blockOf(1, 221);
    Array wideElement(VarType::Int32, 0, 0);
    wideElement.set(0, std::int32_t{40000});
    // 40000 is above 32767, the largest Int16, both as a scalar and as an array element. A text
    // that is no number, an array for a scalar and a scalar for an array are mismatches of type
    // instead.
    for (const Case& c : {Case{Counter, Variant(std::int32_t{40000}), mervane::error::Overflow},
                          Case{Counter, Variant("many"), mervane::error::TypeMismatch},
                          Case{Counter, Variant(blockOf(1)), mervane::error::TypeMismatch},
                          Case{Block, Variant(Int16(1)), mervane::error::TypeMismatch},
                          Case{Block, Variant(tooLong), mervane::error::Overflow},
                          Case{Block, Variant(wideElement), mervane::error::Overflow}}) {
        const Failure failure = failureOf([&] { modbus.WriteValue(c.name, c.value); });
        EXPECT_EQ(failure.number(), c.number) << failure.description();
        // A find from the back that may only start at 0 gives 0 exactly when the description
        // begins with this text.
        EXPECT_EQ(
            failure.description().rfind(
                std::string(c.name) + " on line1 (127.0.0.1:" + std::to_string(port) + "): ", 0),
            0u)
            << failure.description();
    }
    // Had a value been checked piece by piece while sending, a part of a bad block could already
    // be in the PLC.
    EXPECT_TRUE(requests().empty());
}

TEST_F(ModbusPlcTest, ExceptionReplyFailsOnlyTheCall) {
    const auto peer = startPeer();
    ModbusPlc modbus(plc);
    const Failure failure = failureOf([&] { modbus.ReadValue(PastTheEnd); });
    EXPECT_EQ(failure.number(), error::ExceptionReply);
    EXPECT_EQ(failure.description(), std::string(PastTheEnd) +
                                         " on line1 (127.0.0.1:" + std::to_string(port) +
                                         "): Modbus exception 2 (illegal data address)");
    // An exception is a proper answer to the request, so the connection stays in use and the next
    // call works without a reconnect.
    EXPECT_TRUE(modbus.allLinksUp());
    EXPECT_EQ(modbus.ReadValue(Counter), Variant(Int16(0)));
}

TEST_F(ModbusPlcTest, VariableNotInTheTableIsNamed) {
    const auto peer = startPeer();
    ModbusPlc modbus(plc);
    const Failure failure = failureOf([&] { modbus.ReadValue("Ch1.Nobody"); });
    EXPECT_EQ(failure.number(), error::VariableNotInTable);
    // No endpoint is named here, unlike in the other failures, because only a tag tells which
    // endpoint a variable is on.
    EXPECT_EQ(failure.description(), "Ch1.Nobody: no such variable in the tag table tags.csv");
}

TEST_F(ModbusPlcTest, SilentPeerTimesOutOnceThenFailsFastThenRecovers) {
    const auto peer = startPeer();
    ModbusPlc modbus(plc);
    ASSERT_EQ(modbus.ReadValue(Counter), Variant(Int16(0)));
    // Stopping the process leaves its connection open in the kernel, so the request meets silence
    // and not a closed connection.
    peer->signal(SIGSTOP);

    auto start = Clock::now();
    const Failure timeout = failureOf([&] { modbus.ReadValue(Held); });
    const auto waited = Clock::now() - start;
    EXPECT_EQ(timeout.number(), error::TimedOut);
    EXPECT_NE(timeout.description().find("on line1 (127.0.0.1:" + std::to_string(port) +
                                         "): time-out after 300 ms"),
              std::string::npos)
        << timeout.description();
    // The lower bound shows that the port did wait. The upper one shows that it gave up after the
    // first silence: the read takes four requests, which at 300 ms each would be 1200 ms.
    EXPECT_GE(waited, milliseconds(250));
    EXPECT_LT(waited, milliseconds(700));
    EXPECT_FALSE(modbus.allLinksUp());

    // The other endpoint on the same connection is down as well, without a request.
    start = Clock::now();
    // Far below the time-out of 300 ms, so this call cannot have waited for the peer again.
    const Failure fast = failureOf([&] { modbus.ReadValue("WideLow"); });
    EXPECT_LT(Clock::now() - start, milliseconds(50));
    EXPECT_EQ(fast.number(), error::LinkDown);
    EXPECT_NE(fast.description().find("link down (time-out after 300 ms); reconnecting"),
              std::string::npos)
        << fast.description();

    peer->signal(SIGCONT);
    // The port reconnects by itself; the test only repeats the read until it succeeds or 8 s are
    // over.
    EXPECT_TRUE(readsWithin(modbus, Held, std::chrono::seconds(8)));
    EXPECT_EQ(modbus.ReadValue(Held), Variant(blockOf(7)));
}

TEST_F(ModbusPlcTest, PeerKilledAndRestartedIsReconnected) {
    auto peer = startPeer();
    ModbusPlc modbus(plc);
    ASSERT_EQ(modbus.ReadValue(Counter), Variant(Int16(0)));
    // The end of the process closes the connection, so the next call finds it lost and does not
    // run into a time-out. The explicit stop is also needed for the restart: the assignment below
    // starts the new peer before it destroys the old object, and both use the same port number.
    peer->stop();
    const Failure lost = failureOf([&] { modbus.ReadValue(Counter); });
    EXPECT_EQ(lost.number(), error::ConnectionLost) << lost.description();
    peer = startPeer();
    EXPECT_TRUE(readsWithin(modbus, Counter, std::chrono::seconds(8)));
    EXPECT_TRUE(modbus.allLinksUp());
}

TEST_F(ModbusPlcTest, CallDuringTheFirstAttemptWaitsForIt) {
    const auto peer = startPeer();
    ModbusPlc modbus(plc);
    // Nothing waits between building the port and this read, so a call that gave up while the
    // connection is still being made would fail the test.
    EXPECT_EQ(modbus.ReadValue(Held), Variant(blockOf(7)));
}

TEST_F(ModbusPlcTest, RefusedConnectionFailsAtOnceWithItsCause) {
    // No peer was started, so the system refuses the connection at once; staying below the 300 ms
    // time-out shows that the refusal itself was reported.
    ModbusPlc modbus(plc);
    const auto start = Clock::now();
    const Failure failure = failureOf([&] { modbus.ReadValue(Counter); });
    EXPECT_LT(Clock::now() - start, milliseconds(300));
    EXPECT_EQ(failure.number(), error::LinkDown);
    EXPECT_NE(failure.description().find("cannot connect: Connection refused"), std::string::npos)
        << failure.description();
}

TEST_F(ModbusPlcTest, ReplyThatDoesNotBelongToTheRequestClosesTheConnection) {
    // A peer that answers every read with the transaction number of another request.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Bound and listening before the thread starts and the port is built: from then on the system
    // accepts connections, even if the thread has not yet come to accept.
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    std::thread peer([listener] {
        const int client = ::accept(listener, nullptr, nullptr);
        // Limits each receive to two seconds, so that the thread does not hang if the port sends
        // nothing or keeps the connection open.
        const timeval bound{2, 0};
        ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
        // A read request over TCP is 12 bytes: 7 of header, the function code, and 2 each for the
        // address and the count.
        std::uint8_t request[12];
        if (::recv(client, request, sizeof request, MSG_WAITALL) == sizeof request) {
            // Only the transaction number is off by one. The rest is a correct answer to a read of
            // one register: protocol 0, 5 bytes to follow, the unit asked for, function 3, 2 data
            // bytes, value 7. So nothing but the number can be the cause of the failure.
            const std::uint8_t reply[] = {request[0], static_cast<std::uint8_t>(request[1] + 1),
                                          0,          0,
                                          0,          5,
                                          request[6], 3,
                                          2,          0,
                                          7};
            ::send(client, reply, sizeof reply, MSG_NOSIGNAL);
        }
        std::uint8_t rest[12];
        ::recv(client, rest, sizeof rest, 0);  // until the port closes the connection
        ::close(client);
    });
    ModbusPlc modbus(plc);
    const Failure failure = failureOf([&] { modbus.ReadValue(Counter); });
    EXPECT_EQ(failure.number(), error::BadReply) << failure.description();
    EXPECT_NE(failure.description().find("a reply that does not belong to the request"),
              std::string::npos);
    EXPECT_FALSE(modbus.allLinksUp());
    peer.join();
    ::close(listener);
}

TEST_F(ModbusPlcTest, SocketDescriptorsFrom1024OnServeAsAnyOther) {
    // Take every descriptor below 1024, so that the port's socket gets one above: the port
    // waits with poll(), which has no limit of select()'s FD_SETSIZE.
    std::vector<int> taken;
    // The system hands out the lowest free descriptor, so the numbers climb until one reaches
    // FD_SETSIZE or the process may open no more.
    for (int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC); fd >= 0 && fd < FD_SETSIZE;
         fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) {
        taken.push_back(fd);
    }
    ASSERT_FALSE(taken.empty());
    // The limit on open files came first, so the descriptors wanted here cannot be had. They are
    // given back before the skip, since the skip leaves the test at once.
    if (taken.back() < FD_SETSIZE - 1) {
        for (const int fd : taken) {
            ::close(fd);
        }
        GTEST_SKIP() << "the process may not open 1024 files";
    }
    const auto peer = startPeer();
    std::optional<Variant> held;
    // The failure is caught here so that the descriptors are released in either case. The value
    // then stays empty and the comparison at the end fails as well.
    try {
        ModbusPlc modbus(plc);
        held = modbus.ReadValue(Held);
    } catch (const Failure& failure) {
        ADD_FAILURE() << failure.description();
    }
    for (const int fd : taken) {
        ::close(fd);
    }
    EXPECT_EQ(held, Variant(blockOf(7)));
}

TEST_F(ModbusPlcTest, ThreadsShareTheConnection) {
    const auto peer = startPeer();
    ModbusPlc modbus(plc);
    std::vector<std::thread> threads;
    // Counted by all four threads at once, hence atomic; the result is checked after they are
    // joined.
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 1; i <= 15; ++i) {
                try {
                    // Threads 0 and 2 read the preset block at 300 to 519, threads 1 and 3 write
                    // blocks 1 to 15 to 10 to 229. The ranges are apart, so a wrong value or a
                    // failed check of element 0 can only come from mixed-up requests or replies.
                    if (t % 2 == 0) {
                        if (!(modbus.ReadValue(Held) == Variant(blockOf(7)))) {
                            ++wrong;
                        }
                    } else {
                        modbus.WriteValue(Block, Variant(blockOf(i)));
                    }
                } catch (const Failure&) {
                    ++wrong;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong, 0);
    // Both writers end with the block of counter 15, so it stands in the registers whichever of
    // them was last.
    EXPECT_EQ(modbus.ReadValue(Block), Variant(blockOf(15)));
}

}  // namespace
}  // namespace mervane::modbus
