#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "backends/modbus/RequestFaults.h"

namespace mervane::modbus {

// Modbus TCP frames of the two requests the port makes (read holding registers, write multiple
// registers) and the check of a reply against its request. libmodbus 3.1.6 checks neither a
// reply's unit id nor its header's length field, and takes a protocol id with one zero byte,
// so the port frames and checks its requests itself.
//
// A frame is the 7-byte header (transaction id, protocol id 0, the length of what follows the
// length field, unit id) and the function code and data.
using Frame = std::vector<std::uint8_t>;

inline constexpr std::size_t HeaderSize = 7;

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
// The most bytes a Modbus TCP frame has.
inline constexpr std::size_t LargestFrame = 260;

// Whether the whole received `reply`, whose header was accepted, answers `request`: nothing
// when it is its reply; an exception reply's fault (ExceptionReply); or a foreign reply's
// (BadReply) naming the field: function code, length, byte count, address, register count.
std::optional<LinkFault> replyFault(const Frame& request, const Frame& reply);

// The registers of the accepted reply to a read request.
void readRegistersOf(const Frame& reply, std::uint16_t* registers);

}  // namespace mervane::modbus
