/*
 * Builds MQTT packets with the put functions, cuts them back out of a byte string with frame,
 * reads their fields, and checks other packets against bytes written out by hand. Refusals come at
 * two stages: a length that breaks its encoding already fails in frame, while a body too short for
 * its fields still frames and is turned down by its reader. The put functions append to the string
 * they are given, so several packets can stand in one buffer.
 */
#include "backends/mqtt/WirePackets.h"

#include <gtest/gtest.h>

#include <string>

namespace mervane::mqtt::wire {
namespace {

// Every remaining length at the edges of its encoding frames back to the same packet, and no
// shorter prefix of it frames at all.
TEST(WirePackets, APublishFramesBackWholeAtEveryLengthEdgeAndNotBefore) {
    const std::string topic = "mervane/Alpha_Orvi_1/Data_FromPlc";
    // The topic's two length bytes, the topic and the packet id come before the payload.
    const std::size_t ahead = 2 + topic.size() + 2;
    // The topic has 33 characters, so ahead is 37 and the first round has an empty payload. The
    // other values lie on both sides of the steps from one length byte to two, three and four.
    for (const std::size_t remaining :
         {ahead, std::size_t{127}, std::size_t{128}, std::size_t{16'383}, std::size_t{16'384},
          std::size_t{2'097'151}, std::size_t{2'097'152}}) {
        SCOPED_TRACE(remaining);
        std::string payload(remaining - ahead, 'x');
        // front and back are undefined on an empty string. The distinct ends reveal a payload that
        // is cut or shifted by a byte.
        if (!payload.empty()) {
            payload.front() = '[';
            payload.back() = ']';
        }
        std::string bytes;
        putPublish(bytes, topic, payload, true, 0x1234);
        // Four bytes of whatever follows in the stream; size must stop short of them.
        bytes += "next";

        Packet packet;
        std::size_t size = 0;
        ASSERT_EQ(frame(bytes, packet, size), Framed::Packet);
        EXPECT_EQ(size, bytes.size() - 4);
        EXPECT_EQ(packet.type(), Type::Publish);
        Message message;
        ASSERT_TRUE(readPublish(packet, message));
        EXPECT_EQ(message.topic, topic);
        EXPECT_EQ(message.payload, payload);
        EXPECT_TRUE(message.retained);
        EXPECT_EQ(message.qos, 1);
        EXPECT_EQ(message.id, 0x1234);

        // The list is built once, before the first round, so size - 1 refers to the whole packet
        // even if a later frame call changes size.
        for (const std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{2}, size - 1}) {
            EXPECT_EQ(frame(std::string_view(bytes).substr(0, cut), packet, size),
                      Framed::Incomplete)
                << cut;
        }
    }
}

TEST(WirePackets, BrokenPacketsAreRefused) {
    Packet packet;
    std::size_t size = 0;
    // A remaining length that goes on past its fourth byte.
    EXPECT_EQ(frame(std::string("\x30\xff\xff\xff\xff\x01", 6), packet, size), Framed::Malformed);

    struct Case {
        const char* what;
        std::string bytes;
    };
    // The explicit lengths keep the zero bytes, at which a plain literal would end.
    const Case publishes[] = {
        {"QoS 3", std::string("\x36\x05\x00\x01t\x00\x01", 7)},
        {"a topic longer than the body", std::string("\x30\x03\x00\x09t", 5)},
        {"QoS 1 without its packet id", std::string("\x32\x04\x00\x01t\x00", 6)},
        {"no room for the topic's length", std::string("\x30\x01\x00", 3)},
    };
    for (const Case& broken : publishes) {
        ASSERT_EQ(frame(broken.bytes, packet, size), Framed::Packet) << broken.what;
        Message message;
        EXPECT_FALSE(readPublish(packet, message)) << broken.what;
    }

    // The return code is the second byte of a CONNACK body and a packet id takes two bytes, but
    // both bodies here hold one.
    ASSERT_EQ(frame(std::string("\x20\x01\x00", 3), packet, size), Framed::Packet);
    int code = 0;
    EXPECT_FALSE(readConnackCode(packet, code));
    ASSERT_EQ(frame(std::string("\x40\x01\x07", 3), packet, size), Framed::Packet);
    std::uint16_t id = 0;
    EXPECT_FALSE(readPacketId(packet, id));
}

// What the broker is told at the start: the protocol, a clean session with its retained QoS 1
// will, the keep-alive, and the login only when there is a user name.
TEST(WirePackets, ConnectCarriesTheWillTheKeepAliveAndTheLoginOnlyWithAUser) {
    std::string bytes;
    putConnect(bytes, {"gw", "p/clients/gw/online", "false", "", "", 5});
    // The remaining length 0x2a is 42: 10 bytes up to the keep-alive, 4 for the client id, 21 for
    // the will topic and 7 for its payload. "false" is a literal of its own because \x05 would
    // otherwise take in the hex digits f and a.
    EXPECT_EQ(bytes, std::string("\x10\x2a\x00\x04MQTT\x04\x2e\x00\x05"
                                 "\x00\x02gw"
                                 "\x00\x13p/clients/gw/online"
                                 "\x00\x05"
                                 "false",
                                 44));

    bytes.clear();
    putConnect(bytes, {"gw", "w", "f", "hall3", "pw", 5});
    Packet packet;
    std::size_t size = 0;
    ASSERT_EQ(frame(bytes, packet, size), Framed::Packet);
    // Byte 7 holds the connect flags, after the protocol name's 6 bytes and the level. 0xee is the
    // earlier 0x2e plus 0x80 for the user name and 0x40 for the password.
    EXPECT_EQ(static_cast<unsigned char>(packet.body[7]), 0xeeU);
    EXPECT_EQ(packet.body.substr(packet.body.size() - 11),
              std::string("\x00\x05hall3\x00\x02pw", 11));
}

TEST(WirePackets, SubscriptionsAndAcknowledgementsHaveTheirFixedForm) {
    std::string bytes;
    putSubscribe(bytes, 9, "a/b");
    putUnsubscribe(bytes, 10, "a/b");
    putPuback(bytes, 0x0102);
    putPingreq(bytes);
    putDisconnect(bytes);
    EXPECT_EQ(bytes, std::string("\x82\x08\x00\x09\x00\x03"
                                 "a/b\x01"
                                 "\xa2\x07\x00\x0a\x00\x03"
                                 "a/b"
                                 "\x40\x02\x01\x02"
                                 "\xc0\x00"
                                 "\xe0\x00",
                                 27));
}

}  // namespace
}  // namespace mervane::mqtt::wire
