#include <gtest/gtest.h>

#include <chrono>

#include "ModbusPeers.h"
#include "PortCalls.h"
#include "TemporaryFolder.h"
#include "backends/modbus/ModbusErrors.h"
#include "backends/modbus/ModbusPlc.h"

namespace mervane::modbus {
namespace {

using test::failureOf;

constexpr const char* Station = "Alpha_Orvi_1";
constexpr const char* Counter = "Ch1.Alpha_T_orvi<.mAlpha_orvi_datazsauf1>";
constexpr const char* Block = "Ch1.Alpha_T_orvi<.mAlpha_orvi_datazs1>";

// A way of rewriting the replies, the field the port names for it, and the call it spoils.
struct Rewrite {
    const char* mode;
    const char* field;
    bool write;
};

void PrintTo(const Rewrite& rewrite, std::ostream* out) {
    *out << rewrite.mode << (rewrite.write ? " (write)" : " (read)");
}

// The pymodbus peer holding 5 in the counter, behind tests/modbus/rewriting_proxy.py; the
// port reaches it through the proxy with a time-out of 300 ms.
class ForeignReplyTest : public ::testing::TestWithParam<Rewrite> {
  protected:
    ForeignReplyTest() {
        plc.kind = plant::PlcSection::Kind::Modbus;
        plc.tagsFile = "tags.csv";
        plc.endpoints["line1"] = plant::Endpoint{
            .name = "line1", .host = "127.0.0.1", .port = proxyPort, .unit = 1, .timeoutMs = 300};
        plc.tags.push_back(plant::Tag{.name = Counter, .endpoint = "line1", .address = 230});
        plc.tags.push_back(
            plant::Tag{.name = Block, .endpoint = "line1", .address = 10, .count = 220});
    }

    // Puts the proxy in `mode` and waits for it to say so.
    void rewrite(const std::string& mode) {
        proxy.send(mode);
        ASSERT_EQ(proxy.readLine(std::chrono::seconds(2)), "mode " + mode);
    }

    void call(ModbusPlc& modbus) const {
        if (GetParam().write) {
            modbus.WriteValue(Block, Variant(test::blockOf(9)));
        } else {
            modbus.ReadValue(Counter);
        }
    }

    script::TemporaryFolder folder;
    const int peerPort = test::freeLoopbackPort();
    const int proxyPort = test::freeLoopbackPort();
    test::PeerProcess peer{
        test::registerServer(peerPort, folder.path() + "/requests.log", {"--preset", "230:5"}),
        peerPort};
    test::PeerProcess proxy{{"/usr/bin/python3", MERVANE_REWRITING_PROXY, "--listen",
                             std::to_string(proxyPort), "--upstream", std::to_string(peerPort)},
                            proxyPort};
    plant::PlcSection plc;
};

TEST_P(ForeignReplyTest, IsNeverTakenAndTakesTheConnectionDownUntilTheReconnect) {
    ModbusPlc modbus(plc);
    ASSERT_EQ(modbus.ReadValue(Counter), Variant(Int16(5)));
    rewrite(GetParam().mode);
    if (std::string(GetParam().mode) == "twice") {
        // The first copy answers this one-request call; the second then arrives ahead of the
        // next reply.
        EXPECT_EQ(modbus.ReadValue(Counter), Variant(Int16(5)));
    }

    // Taken as foreign (its own number), not left to time out.
    const Failure foreign = failureOf([&] { call(modbus); });
    EXPECT_EQ(foreign.number(), error::BadReply) << foreign.description();
    EXPECT_NE(foreign.description().find("a reply that does not belong to the request (" +
                                         std::string(GetParam().field) + " "),
              std::string::npos)
        << foreign.description();
    EXPECT_FALSE(modbus.peerReachable(Station));
    EXPECT_EQ(failureOf([&] { call(modbus); }).number(), error::LinkDown);

    rewrite("pass");
    EXPECT_TRUE(test::readsWithin(modbus, Counter, std::chrono::seconds(4)));
    EXPECT_TRUE(modbus.peerReachable(Station));
    EXPECT_EQ(modbus.ReadValue(Counter), Variant(Int16(5)));
}

INSTANTIATE_TEST_SUITE_P(
    Rewrites, ForeignReplyTest,
    ::testing::Values(Rewrite{"transaction", "transaction id", false},
                      Rewrite{"protocol", "protocol id", false}, Rewrite{"unit", "unit id", false},
                      Rewrite{"function", "function code", false},
                      Rewrite{"length", "length", false}, Rewrite{"bytecount", "byte count", false},
                      Rewrite{"twice", "transaction id", false}, Rewrite{"unit", "unit id", true},
                      Rewrite{"function", "function code", true}, Rewrite{"length", "length", true},
                      Rewrite{"twice", "transaction id", true}),
    [](const ::testing::TestParamInfo<Rewrite>& info) {
        return std::string(info.param.mode) + (info.param.write ? "Write" : "Read");
    });

}  // namespace
}  // namespace mervane::modbus
