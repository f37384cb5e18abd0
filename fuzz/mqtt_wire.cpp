// The MQTT packets a broker sends, as the plain connection frames them from its socket: a byte
// stream frames into packets that lie within it, one after the other, and every PUBLISH that
// reads encodes again (with QoS 1) to a packet that reads back to the same message.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "backends/mqtt/WirePackets.h"

namespace {

namespace wire = mervane::mqtt::wire;
using mervane::fuzz::check;

void checkPublish(const wire::Packet& packet) {
    wire::Message message;
    if (!wire::readPublish(packet, message)) {
        return;
    }
    check(message.qos >= 0 && message.qos <= 2, "a message read has QoS 0 to 2");
    std::string again;
    wire::putPublish(again, message.topic, message.payload, message.retained, 1);
    wire::Packet reframed;
    std::size_t size = 0;
    check(wire::frame(again, reframed, size) == wire::Framed::Packet && size == again.size(),
          "an encoded publish frames whole");
    wire::Message reread;
    check(wire::readPublish(reframed, reread), "an encoded publish reads");
    check(reread.topic == message.topic && reread.payload == message.payload &&
              reread.retained == message.retained && reread.qos == 1 && reread.id == 1,
          "an encoded publish reads back to the same message");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::size_t at = 0;
    while (at < bytes.size()) {
        wire::Packet packet;
        std::size_t packetSize = 0;
        const wire::Framed framed = wire::frame(bytes.substr(at), packet, packetSize);
        if (framed != wire::Framed::Packet) {
            break;
        }
        check(packetSize >= 2 && packetSize <= bytes.size() - at, "a packet lies within its bytes");
        check(packet.body.data() + packet.body.size() == bytes.data() + at + packetSize,
              "a packet's body ends where the packet does");
        if (packet.type() == wire::Type::Publish) {
            checkPublish(packet);
        }
        std::uint16_t id = 0;
        int code = 0;
        wire::readPacketId(packet, id);
        wire::readConnackCode(packet, code);
        at += packetSize;
    }
    return 0;
}
