/*
 * Turns MQTT 3.1.1 packets into bytes and back, without a socket or any state of its own. The
 * writers append to the caller's string: the remaining length is worked out first and goes into
 * the fixed header, so it must match the fields written after it byte for byte. In the other
 * direction frame() cuts one whole packet off the front of the received bytes, and the read
 * functions take its body apart. Bodies, topics and payloads are views into those bytes and hold
 * only while the buffer stays unchanged.
 */
#include "backends/mqtt/WirePackets.h"

#include <stdexcept>

namespace mervane::mqtt::wire {
namespace {

// Bits of the CONNECT flags byte, down to UsernameFlag. QoS1 and RetainFlag belong to the first
// byte of a PUBLISH instead, so QoS1 and CleanSession share a value without a conflict.
constexpr std::uint8_t CleanSession = 0x02;
constexpr std::uint8_t WillFlag = 0x04;
constexpr std::uint8_t WillQoS1 = 0x08;
constexpr std::uint8_t WillRetain = 0x20;
constexpr std::uint8_t PasswordFlag = 0x40;
constexpr std::uint8_t UsernameFlag = 0x80;
constexpr std::uint8_t QoS1 = 0x02;
constexpr std::uint8_t RetainFlag = 0x01;

void putByte(std::string& out, std::uint8_t byte) {
    out.push_back(static_cast<char>(byte));
}

// The high byte goes first, as MQTT orders its integers. Bits above the lowest 16 are dropped,
// which is why putString() checks the length beforehand.
void putWord(std::string& out, std::size_t word) {
    putByte(out, static_cast<std::uint8_t>(word >> 8));
    putByte(out, static_cast<std::uint8_t>(word & 0xff));
}

// A string as the protocol writes one: its length in two bytes, then its bytes. Every string a
// client sends comes from its own settings, which are far shorter than 64 KiB; a longer one
// would change what the packet says, so it is refused.
void putString(std::string& out, std::string_view text) {
    if (text.size() > 0xffff) {
        throw std::length_error("an MQTT string of more than 65535 bytes");
    }
    putWord(out, text.size());
    out.append(text);
}

void putFixedHeader(std::string& out, std::uint8_t header, std::size_t remaining) {
    // Checked before the first byte is written, so this refusal leaves `out` as it was.
    if (remaining > MaxRemainingLength) {
        throw std::length_error("an MQTT packet longer than the protocol allows");
    }
    putByte(out, header);
    // Seven bits go into each byte, the lowest first, and the top bit says that another byte
    // follows: 321 is 2 * 128 + 65 and becomes 0xc1 0x02. The loop tests at its end because a
    // length of 0 still needs its one byte.
    do {
        std::uint8_t digit = remaining % 128;
        remaining /= 128;
        if (remaining > 0) {
            digit |= 0x80;
        }
        putByte(out, digit);
    } while (remaining > 0);
}

// The caller makes sure that `at + 1` lies within `bytes`. The casts keep a byte above 0x7f from
// being widened as a negative number.
std::uint16_t wordAt(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint16_t>((static_cast<unsigned char>(bytes[at]) << 8) |
                                      static_cast<unsigned char>(bytes[at + 1]));
}

// The type takes the upper four bits and the flags the lower: a retained PUBLISH with QoS 1 is
// 0x33.
std::uint8_t header(Type type, std::uint8_t flags = 0) {
    return static_cast<std::uint8_t>((static_cast<std::uint8_t>(type) << 4) | flags);
}

void putIdPacket(std::string& out, Type type, std::uint16_t id) {
    putFixedHeader(out, header(type), 2);
    putWord(out, id);
}

void putTopicPacket(std::string& out, Type type, std::uint16_t id, std::string_view topic,
                    bool withQoS) {
    // SUBSCRIBE and UNSUBSCRIBE carry the flags 0010 in their first byte.
    putFixedHeader(out, header(type, 0x02), 2 + 2 + topic.size() + (withQoS ? 1 : 0));
    putWord(out, id);
    putString(out, topic);
    // The QoS asked for follows the topic in a SUBSCRIBE only. For the topic `a/b` the remaining
    // length is therefore 8, and 7 in an UNSUBSCRIBE.
    if (withQoS) {
        putByte(out, 1);
    }
}

}  // namespace

void putConnect(std::string& out, const ConnectFields& fields) {
    const bool login = !fields.username.empty();
    // In order: the protocol name with its length, the protocol level, the flags, the keep-alive,
    // then each string with two bytes for its length. A new field has to be added here as well as
    // below.
    const std::size_t remaining =
        6 + 1 + 1 + 2 + 2 + fields.clientId.size() + 2 + fields.willTopic.size() + 2 +
        fields.willPayload.size() +
        (login ? 2 + fields.username.size() + 2 + fields.password.size() : 0);
    putFixedHeader(out, header(Type::Connect), remaining);
    putString(out, "MQTT");
    putByte(out, 4);
    // Gives 0x2e without a login and 0xee with one. The flags tell the broker which strings
    // follow, so both login strings are written or neither, and a password without a user name is
    // not sent.
    putByte(out, static_cast<std::uint8_t>(CleanSession | WillFlag | WillQoS1 | WillRetain |
                                           (login ? UsernameFlag | PasswordFlag : 0)));
    putWord(out, fields.keepAliveSeconds);
    putString(out, fields.clientId);
    putString(out, fields.willTopic);
    putString(out, fields.willPayload);
    if (login) {
        putString(out, fields.username);
        putString(out, fields.password);
    }
}

void putPublish(std::string& out, std::string_view topic, std::string_view payload, bool retained,
                std::uint16_t id) {
    putFixedHeader(
        out, header(Type::Publish, static_cast<std::uint8_t>(QoS1 | (retained ? RetainFlag : 0))),
        2 + topic.size() + 2 + payload.size());
    putString(out, topic);
    putWord(out, id);
    // The payload carries no length of its own: the receiver takes all that remains of the packet,
    // so it has to come last.
    out.append(payload);
}

void putPuback(std::string& out, std::uint16_t id) {
    putIdPacket(out, Type::Puback, id);
}

void putPubrec(std::string& out, std::uint16_t id) {
    putIdPacket(out, Type::Pubrec, id);
}

void putPubcomp(std::string& out, std::uint16_t id) {
    putIdPacket(out, Type::Pubcomp, id);
}

void putSubscribe(std::string& out, std::uint16_t id, std::string_view topic) {
    putTopicPacket(out, Type::Subscribe, id, topic, true);
}

void putUnsubscribe(std::string& out, std::uint16_t id, std::string_view topic) {
    putTopicPacket(out, Type::Unsubscribe, id, topic, false);
}

void putPingreq(std::string& out) {
    putFixedHeader(out, header(Type::Pingreq), 0);
}

void putDisconnect(std::string& out) {
    putFixedHeader(out, header(Type::Disconnect), 0);
}

Framed frame(std::string_view bytes, Packet& packet, std::size_t& size) {
    std::size_t remaining = 0;
    std::size_t multiplier = 1;
    // Byte 0 is the header, so the length starts at 1. The bytes 0xc1 0x02 give 65 + 2 * 128 =
    // 321, and the whole packet has 2 + 1 + 321 = 324 bytes.
    for (std::size_t at = 1; at <= 4; ++at) {
        if (at >= bytes.size()) {
            return Framed::Incomplete;
        }
        const auto digit = static_cast<unsigned char>(bytes[at]);
        remaining += (digit & 0x7fU) * multiplier;
        if ((digit & 0x80U) == 0) {
            size = at + 1 + remaining;
            // `size` is already set here although the packet is not complete; `packet` is filled
            // only once all its bytes are there.
            if (bytes.size() < size) {
                return Framed::Incomplete;
            }
            packet.header = static_cast<std::uint8_t>(bytes[0]);
            packet.body = bytes.substr(at + 1, remaining);
            return Framed::Packet;
        }
        multiplier *= 128;
    }
    return Framed::Malformed;
}

bool readPublish(const Packet& packet, Message& message) {
    const std::string_view body = packet.body;
    message.qos = (packet.header >> 1) & 0x03;
    message.retained = (packet.header & RetainFlag) != 0;
    if (message.qos == 3 || body.size() < 2) {
        return false;
    }
    const std::size_t topicLength = wordAt(body, 0);
    std::size_t at = 2 + topicLength;
    // `at` may equal the body's size, which with QoS 0 means an empty payload.
    if (at > body.size()) {
        return false;
    }
    message.topic = body.substr(2, topicLength);
    message.id = 0;
    if (message.qos > 0) {
        if (at + 2 > body.size()) {
            return false;
        }
        message.id = wordAt(body, at);
        at += 2;
    }
    message.payload = body.substr(at);
    return true;
}

bool readPacketId(const Packet& packet, std::uint16_t& id) {
    // A longer body is accepted, since a SUBACK has its return codes behind the id; they are not
    // looked at.
    if (packet.body.size() < 2) {
        return false;
    }
    id = wordAt(packet.body, 0);
    return true;
}

bool readConnackCode(const Packet& packet, int& code) {
    if (packet.body.size() != 2) {
        return false;
    }
    // The first byte holds the session-present flag and is passed over.
    code = static_cast<unsigned char>(packet.body[1]);
    return true;
}

}  // namespace mervane::mqtt::wire
