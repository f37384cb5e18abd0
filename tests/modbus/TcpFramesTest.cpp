#include <gtest/gtest.h>

#include <stdexcept>

#include "backends/modbus/ModbusErrors.h"
#include "backends/modbus/TcpFrames.h"

namespace mervane::modbus {
namespace {

// The checks the proxy test does not reach: a write reply's echo of address and count, and an
// exception reply's own length. Replies to a write of 2 registers at 0x0102 for unit 1,
// transaction 7.
TEST(TcpFramesTest, WriteAndExceptionRepliesAreCheckedFieldByField) {
    const std::uint16_t registers[] = {0xAAAA, 0x5555};
    Frame request = writeRegistersRequest(1, 0x0102, registers, 2);
    stampTransaction(request, 7);
    ASSERT_EQ(request, (Frame{0, 7, 0, 0, 0, 11, 1, 0x10, 1, 2, 0, 2, 4, 0xAA, 0xAA, 0x55, 0x55}));
    struct Case {
        Frame reply;
        std::optional<int> number;
        std::string cause;
    };
    const Case cases[] = {
        {{0, 7, 0, 0, 0, 6, 1, 0x10, 1, 2, 0, 2}, std::nullopt, ""},
        {{0, 7, 0, 0, 0, 6, 1, 0x10, 1, 3, 0, 2}, error::BadReply, "(address 259, not 258)"},
        {{0, 7, 0, 0, 0, 6, 1, 0x10, 1, 2, 0, 1}, error::BadReply, "(register count 1, not 2)"},
        {{0, 7, 0, 0, 0, 3, 1, 0x90, 2}, error::ExceptionReply, "Modbus exception 2 (illegal"},
        {{0, 7, 0, 0, 0, 4, 1, 0x90, 2, 0}, error::BadReply, "(length 4, not 3)"},
        {{0, 7, 0, 0, 0, 3, 1, 0x83, 2}, error::BadReply, "(function code 131, not 16)"},
    };
    for (const Case& c : cases) {
        ASSERT_FALSE(headerFault(request, c.reply.data()));
        ASSERT_EQ(bytesAfterHeader(c.reply.data()), c.reply.size() - HeaderSize);
        const std::optional<LinkFault> fault = replyFault(request, c.reply);
        EXPECT_EQ(fault ? std::optional(fault->number) : std::nullopt, c.number) << c.cause;
        if (fault) {
            EXPECT_NE(fault->cause.find(c.cause), std::string::npos) << fault->cause;
        }
    }
    // Length fields that no reply has are refused with the header.
    for (const std::uint8_t length : {0, 1}) {
        const Frame header{0, 7, 0, 0, 0, length, 1};
        EXPECT_EQ(headerFault(request, header.data())->cause,
                  "a reply that does not belong to the request (length " + std::to_string(length) +
                      ", not 6)");
    }
    const Frame tooLong{0, 7, 0, 0, 1, 0, 1};
    EXPECT_TRUE(headerFault(request, tooLong.data()));
}

// A frame is held in place and refuses to grow past the largest Modbus TCP frame, rather than
// write beyond its bytes; what it grows by is zero.
TEST(TcpFramesTest, AFrameHoldsAtMostTheLargestModbusFrame) {
    Frame frame{1, 2};
    frame.resize(LargestFrame);
    EXPECT_EQ(frame[0], 1);
    EXPECT_EQ(frame[LargestFrame - 1], 0);
    EXPECT_THROW(frame.push_back(3), std::length_error);
    EXPECT_EQ(frame.size(), LargestFrame);
    std::uint16_t registers[124] = {};
    EXPECT_THROW(writeRegistersRequest(1, 0, registers, 124), std::length_error);
    EXPECT_EQ(writeRegistersRequest(1, 0, registers, 123).size(), 259u);
}

// A reply received in place is the bytes written for it, and a copy of a frame (of a shorter
// one over a longer, too) is equal to it and owns its bytes.
TEST(TcpFramesTest, AFrameReceivedInPlaceAndItsCopiesHoldItsBytes) {
    Frame reply;
    const std::uint8_t bytes[] = {0, 7, 0, 0, 0, 5, 1, 3, 2, 0, 42};
    std::copy(std::begin(bytes), std::end(bytes), reply.data());
    reply.takeWritten(sizeof bytes);
    EXPECT_EQ(reply, (Frame{0, 7, 0, 0, 0, 5, 1, 3, 2, 0, 42}));
    EXPECT_THROW(reply.takeWritten(LargestFrame + 1), std::length_error);
    EXPECT_EQ(reply.size(), sizeof bytes);

    Frame copy = readRegistersRequest(1, 0, 123);
    const Frame request = copy;
    copy = reply;
    EXPECT_EQ(copy, reply);
    reply[10] = 43;
    EXPECT_EQ(copy[10], 42);
    EXPECT_EQ(request, readRegistersRequest(1, 0, 123));
    EXPECT_EQ(request.size(), 12u);
}

}  // namespace
}  // namespace mervane::modbus
