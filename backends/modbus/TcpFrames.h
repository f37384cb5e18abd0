#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>

#include "backends/modbus/RequestFaults.h"

namespace mervane::modbus {

// Modbus TCP frames of the two requests the port makes (read holding registers, write multiple
// registers) and the check of a reply against its request. libmodbus 3.1.6 checks neither a
// reply's unit id nor its header's length field, and takes a protocol id with one zero byte,
// so the port frames and checks its requests itself.
//
inline constexpr std::size_t HeaderSize = 7;
// The most bytes a Modbus TCP frame has.
inline constexpr std::size_t LargestFrame = 260;

// A frame is the 7-byte header (transaction id, protocol id 0, the length of what follows the
// length field, unit id) and the function code and data. It is held in place, so that the
// requests and replies of every pass take no allocation; it never grows beyond LargestFrame.
class Frame {
  public:
    Frame() = default;
    Frame(std::initializer_list<std::uint8_t> bytes);
    // A copy takes the frame's bytes only, not the whole room.
    Frame(const Frame& other) : size_(other.size_) {
        std::copy_n(other.bytes_.begin(), size_, bytes_.begin());
    }
    Frame& operator=(const Frame& other) {
        if (this != &other) {
            size_ = other.size_;
            std::copy_n(other.bytes_.begin(), size_, bytes_.begin());
        }
        return *this;
    }

    std::uint8_t* data() { return bytes_.data(); }
    const std::uint8_t* data() const { return bytes_.data(); }
    std::size_t size() const { return size_; }
    std::uint8_t& operator[](std::size_t at) { return bytes_[at]; }
    std::uint8_t operator[](std::size_t at) const { return bytes_[at]; }
    // Bytes it grows by are zero; std::length_error beyond LargestFrame.
    void resize(std::size_t size);
    void push_back(std::uint8_t byte) {
        resize(size_ + 1);
        bytes_[size_ - 1] = byte;
    }
    // The frame is the first `size` bytes written through data(), which has room for
    // LargestFrame (a reply received in place); std::length_error beyond that.
    void takeWritten(std::size_t size);

    friend bool operator==(const Frame& a, const Frame& b) {
        return std::equal(a.data(), a.data() + a.size(), b.data(), b.data() + b.size());
    }

  private:
    // Only the first `size_` bytes are the frame's; the rest is room, never read.
    std::array<std::uint8_t, LargestFrame> bytes_;
    std::size_t size_ = 0;
};

// Requests with transaction id 0, for the link to stamp.
Frame readRegistersRequest(int unit, int address, int count);
Frame writeRegistersRequest(int unit, int address, const std::uint16_t* registers, int count);
void stampTransaction(Frame& request, std::uint16_t transaction);

// Whether the received `header` (HeaderSize bytes) can begin `request`'s reply: nothing when
// it can, else a foreign reply's fault (BadReply) naming the field: transaction id, protocol
// id, unit id, or a length field that no reply has.
std::optional<LinkFault> headerFault(const Frame& request, const std::uint8_t* header);
// How many bytes follow an accepted header.
std::size_t bytesAfterHeader(const std::uint8_t* header);
// Bytes received past the end of a reply of `replySize` bytes: nothing sent them for any
// request, a foreign reply's fault (BadReply).
std::optional<LinkFault> overrunFault(std::size_t received, std::size_t replySize);
// The size of the reply `request` gets when the peer answers it (not with an exception).
std::size_t replySize(const Frame& request);
// Whether the whole received `reply`, whose header was accepted, answers `request`: nothing
// when it is its reply; an exception reply's fault (ExceptionReply); or a foreign reply's
// (BadReply) naming the field: function code, length, byte count, address, register count.
std::optional<LinkFault> replyFault(const Frame& request, const Frame& reply);

// The registers of the accepted reply to a read request.
void readRegistersOf(const Frame& reply, std::uint16_t* registers);

}  // namespace mervane::modbus
