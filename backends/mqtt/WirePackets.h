#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace mervane::mqtt::wire {

// The MQTT 3.1.1 packets a client sends and takes, as bytes: what the plain connection writes
// to its socket and frames from it. Every packet the client sends has QoS 1 where it has one.

// The largest remaining length the protocol can express.
constexpr std::size_t MaxRemainingLength = 268'435'455;

enum class Type : std::uint8_t {
    Connect = 1,
    Connack = 2,
    Publish = 3,
    Puback = 4,
    Pubrec = 5,
    Pubrel = 6,
    Pubcomp = 7,
    Subscribe = 8,
    Suback = 9,
    Unsubscribe = 10,
    Unsuback = 11,
    Pingreq = 12,
    Pingresp = 13,
    Disconnect = 14,
};

struct ConnectFields {
    std::string_view clientId;
    std::string_view willTopic;
    std::string_view willPayload;
    // Without a user name no login is sent.
    std::string_view username;
    std::string_view password;
    std::uint16_t keepAliveSeconds = 0;
};

// Each appends one packet to `out`. A clean session with a retained QoS 1 will.
void putConnect(std::string& out, const ConnectFields& fields);
// Fails with std::length_error when the packet would be longer than the protocol allows.
void putPublish(std::string& out, std::string_view topic, std::string_view payload, bool retained,
                std::uint16_t id);
void putPuback(std::string& out, std::uint16_t id);
void putPubrec(std::string& out, std::uint16_t id);
void putPubcomp(std::string& out, std::uint16_t id);
void putSubscribe(std::string& out, std::uint16_t id, std::string_view topic);
void putUnsubscribe(std::string& out, std::uint16_t id, std::string_view topic);
void putPingreq(std::string& out);
void putDisconnect(std::string& out);

// One packet framed from the broker's bytes: its first byte and what follows its length.
struct Packet {
    std::uint8_t header = 0;
    std::string_view body;
    Type type() const { return static_cast<Type>(header >> 4); }
};

enum class Framed { Packet, Incomplete, Malformed };
// Frames the packet at the front of `bytes` into `packet`, and its whole size into `size`;
// Incomplete while its bytes have not all come, Malformed for a length of more than four bytes.
Framed frame(std::string_view bytes, Packet& packet, std::size_t& size);

struct Message {
    std::string_view topic;
    std::string_view payload;
    bool retained = false;
    int qos = 0;
    // Only with QoS 1 or 2.
    std::uint16_t id = 0;
};
// Reads a PUBLISH; false when its body breaks the protocol (QoS 3, a topic longer than the
// body, no packet id with QoS 1 or 2).
bool readPublish(const Packet& packet, Message& message);

// The packet id of a PUBACK, SUBACK or UNSUBACK, and the return code of a CONNACK; false for a
// body too short to hold it.
bool readPacketId(const Packet& packet, std::uint16_t& id);
bool readConnackCode(const Packet& packet, int& code);

}  // namespace mervane::mqtt::wire
