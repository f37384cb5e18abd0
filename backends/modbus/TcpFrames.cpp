/*
 * Builds Modbus TCP request frames byte by byte and checks replies against them. A request is
 * built with its length field set last and then stamped with a transaction id; the stamped frame
 * must be kept, since the checks compare the reply with it. On the way back headerFault judges the
 * first seven bytes, bytesAfterHeader tells how many more to receive, replyFault judges the whole
 * frame, and readRegistersOf copies the registers out. Each of these steps relies on the one
 * before having found no fault.
 */
#include "backends/modbus/TcpFrames.h"

#include <modbus.h>

#include <stdexcept>
#include <string>

#include "backends/modbus/ModbusErrors.h"

namespace mervane::modbus {
namespace {

// Offsets in a frame.
constexpr std::size_t Transaction = 0;
constexpr std::size_t Protocol = 2;
constexpr std::size_t Length = 4;
constexpr std::size_t Unit = 6;
constexpr std::size_t Function = 7;
constexpr std::size_t Data = 8;
// The length field counts the unit id, the function code and the data.
constexpr std::size_t UnitAndFunction = 2;
// An exception reply carries the request's function code with this bit set: 0x03 comes back as
// 0x83.
constexpr std::uint8_t ExceptionFlag = 0x80;

// Words travel high byte first, whatever the byte order of the host.
std::uint16_t wordAt(const std::uint8_t* frame, std::size_t at) {
    return static_cast<std::uint16_t>(frame[at] << 8 | frame[at + 1]);
}

void setWord(std::uint8_t* at, std::size_t word) {
    at[0] = static_cast<std::uint8_t>(word >> 8 & 0xFF);
    at[1] = static_cast<std::uint8_t>(word & 0xFF);
}

void append(Frame& frame, int word) {
    frame.resize(frame.size() + 2);
    setWord(frame.data() + frame.size() - 2, static_cast<std::size_t>(word));
}

// A request of `function` for `unit` whose data starts with `address` and `count`; the length
// field is set by `finished`.
Frame started(int unit, int function, int address, int count) {
    Frame frame;
    // Leaves six zero bytes for transaction id, protocol id and length; the protocol id stays 0,
    // the other two are filled in later.
    frame.resize(Unit);
    frame.push_back(static_cast<std::uint8_t>(unit));
    frame.push_back(static_cast<std::uint8_t>(function));
    append(frame, address);
    append(frame, count);
    return frame;
}

Frame finished(Frame frame) {
    // Has to run once the frame is complete, as the length comes from its size: a read request of
    // 12 bytes gets 12 - 6 = 6.
    setWord(frame.data() + Length, frame.size() - Unit);
    return frame;
}

LinkFault foreign(const std::string& field, std::size_t got, std::size_t expected) {
    return {error::BadReply, "a reply that does not belong to the request (" + field + " " +
                                 std::to_string(got) + ", not " + std::to_string(expected) + ")"};
}

// How many data bytes follow the function code of a reply to `request`: the byte count and
// the registers of a read, the address and count of a write.
std::size_t expectedData(const Frame& request) {
    if (request[Function] == MODBUS_FC_READ_HOLDING_REGISTERS) {
        // The register count is the second word of the request's data. Reading 10 registers gives
        // 1 + 20 = 21 bytes.
        return 1 + 2 * std::size_t{wordAt(request.data(), Data + 2)};
    }
    return 4;
}

}  // namespace

Frame::Frame(std::initializer_list<std::uint8_t> bytes) {
    resize(bytes.size());
    std::copy(bytes.begin(), bytes.end(), bytes_.begin());
}

namespace {

void checkFrameSize(std::size_t size) {
    if (size > LargestFrame) {
        throw std::length_error("a Modbus TCP frame of " + std::to_string(size) + " bytes");
    }
}

}  // namespace

void Frame::resize(std::size_t size) {
    checkFrameSize(size);
    // The array starts uninitialised and keeps old bytes after shrinking, so the added part must
    // be cleared here.
    if (size > size_) {
        std::fill(bytes_.begin() + static_cast<std::ptrdiff_t>(size_),
                  bytes_.begin() + static_cast<std::ptrdiff_t>(size), std::uint8_t{0});
    }
    size_ = size;
}

// Unlike resize it clears nothing, which would wipe the bytes just received.
void Frame::takeWritten(std::size_t size) {
    checkFrameSize(size);
    size_ = size;
}

Frame readRegistersRequest(int unit, int address, int count) {
    return finished(started(unit, MODBUS_FC_READ_HOLDING_REGISTERS, address, count));
}

Frame writeRegistersRequest(int unit, int address, const std::uint16_t* registers, int count) {
    Frame frame = started(unit, MODBUS_FC_WRITE_MULTIPLE_REGISTERS, address, count);
    // The 13 bytes up to here leave room for 123 registers within LargestFrame; with more, the
    // resize below throws before a byte count too big for its one byte could be used.
    frame.push_back(static_cast<std::uint8_t>(2 * count));
    const std::size_t first = frame.size();
    frame.resize(first + 2 * static_cast<std::size_t>(count));
    for (int k = 0; k < count; ++k) {
        setWord(frame.data() + first + 2 * static_cast<std::size_t>(k), registers[k]);
    }
    return finished(std::move(frame));
}

void stampTransaction(Frame& request, std::uint16_t transaction) {
    setWord(request.data() + Transaction, transaction);
}

std::optional<LinkFault> headerFault(const Frame& request, const std::uint8_t* header) {
    for (const auto& [field, at] :
         {std::pair{"transaction id", Transaction}, std::pair{"protocol id", Protocol}}) {
        if (wordAt(header, at) != wordAt(request.data(), at)) {
            return foreign(field, wordAt(header, at), wordAt(request.data(), at));
        }
    }
    if (header[Unit] != request[Unit]) {
        return foreign("unit id", header[Unit], request[Unit]);
    }
    const std::size_t length = wordAt(header, Length);
    // The upper bound of 254 keeps the whole reply within a Frame: 7 header bytes and 253 after
    // them make 260.
    if (length < UnitAndFunction || length > LargestFrame - Unit) {
        return foreign("length", length, expectedData(request) + UnitAndFunction);
    }
    return std::nullopt;
}

std::size_t bytesAfterHeader(const std::uint8_t* header) {
    // The length field also counts the unit id, which is already part of the header. A length of 0
    // would wrap around, hence headerFault first.
    return wordAt(header, Length) - 1u;
}

std::size_t replySize(const Frame& request) {
    return Data + expectedData(request);
}

std::optional<LinkFault> overrunFault(std::size_t received, std::size_t replySize) {
    if (received > replySize) {
        return foreign("bytes received", received, replySize);
    }
    return std::nullopt;
}

std::optional<LinkFault> replyFault(const Frame& request, const Frame& reply) {
    // Needs a reply of at least 8 bytes, which the lowest length headerFault accepts ensures; a
    // shorter one would wrap around.
    const std::size_t dataSize = reply.size() - Data;
    // Tested before the plain comparison of function codes, which would report an exception as a
    // foreign reply.
    if (reply[Function] == (request[Function] | ExceptionFlag)) {
        if (dataSize != 1) {
            // Sizes are reported as the length field would state them, so a proper exception reply
            // counts as 3.
            return foreign("length", dataSize + UnitAndFunction, 1 + UnitAndFunction);
        }
        return exceptionFault(reply[Data]);
    }
    if (reply[Function] != request[Function]) {
        return foreign("function code", reply[Function], request[Function]);
    }
    const std::size_t expected = expectedData(request);
    if (dataSize != expected) {
        return foreign("length", dataSize + UnitAndFunction, expected + UnitAndFunction);
    }
    if (request[Function] == MODBUS_FC_READ_HOLDING_REGISTERS) {
        // The byte count must agree with the bytes present, because readRegistersOf takes its
        // number of registers from it.
        if (reply[Data] != expected - 1) {
            return foreign("byte count", reply[Data], expected - 1);
        }
        return std::nullopt;
    }
    // A write's reply repeats the address and register count of the request.
    for (const auto& [field, at] :
         {std::pair{"address", Data}, std::pair{"register count", Data + 2}}) {
        if (wordAt(reply.data(), at) != wordAt(request.data(), at)) {
            return foreign(field, wordAt(reply.data(), at), wordAt(request.data(), at));
        }
    }
    return std::nullopt;
}

void readRegistersOf(const Frame& reply, std::uint16_t* registers) {
    // The caller's buffer needs room for as many registers as the request asked for; a byte count
    // of 20 copies 10.
    const std::size_t count = reply[Data] / 2u;
    for (std::size_t k = 0; k < count; ++k) {
        registers[k] = wordAt(reply.data(), Data + 1 + 2 * k);
    }
}

}  // namespace mervane::modbus
