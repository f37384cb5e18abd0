#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "ModbusPeers.h"
#include "TemporaryFolder.h"
#include "backends/modbus/ModbusPlc.h"
#include "base/Failure.h"
#include "control/StationNames.h"

namespace mervane::modbus {
namespace {

using Clock = std::chrono::steady_clock;

// Two PLCs on two ports, each its own pymodbus peer. Alpha_Orvi_1 has its five variables on
// line1, Beta_Orvi_2 on line2, and Gamma_Orvi_3 has its state variable on line2 and the rest on
// line1. "Wide" is no machine's variable.
class StationLinksTest : public ::testing::Test {
  protected:
    StationLinksTest() {
        plc.kind = plant::PlcSection::Kind::Modbus;
        plc.tagsFile = "tags.csv";
        for (const auto& [name, port] : {std::pair{"line1", port1}, std::pair{"line2", port2}}) {
            plc.endpoints[name] = plant::Endpoint{
                .name = name, .host = "127.0.0.1", .port = port, .unit = 1, .timeoutMs = 300};
        }
        addMachine("Alpha", 1, 0, "line1", "line1");
        addMachine("Beta", 2, 0, "line2", "line2");
        addMachine("Gamma", 3, 500, "line2", "line1");
        plc.tags.push_back(plant::Tag{.name = "Wide", .endpoint = "line2", .address = 1500});
    }

    // The machine's five variables from `base` on, its state variable on `stateEndpoint`.
    void addMachine(const std::string& designation, int number, int base,
                    const std::string& stateEndpoint, const std::string& endpoint) {
        const std::string digits = std::to_string(number);
        int address = base;
        for (const plant::VariablePiece& piece : plant::VariablePieces) {
            const bool state = std::string(piece.piece) == "_orvi_zustand";
            const int count = piece.isBlock ? plant::BlockElements : 1;
            plc.tags.push_back(plant::Tag{.name = plcVariableName(designation, piece.piece, digits),
                                          .endpoint = state ? stateEndpoint : endpoint,
                                          .address = address,
                                          .count = count});
            address += count;
        }
    }

    std::unique_ptr<test::PeerProcess> startPeer(int port) {
        return std::make_unique<test::PeerProcess>(
            test::registerServer(port, folder.path() + "/requests.log"), port);
    }

    // Whether the three stations' reachability becomes `expected` within `bound`.
    bool reachableWithin(const ModbusPlc& modbus, const std::vector<bool>& expected,
                         std::chrono::milliseconds bound) const {
        const auto until = Clock::now() + bound;
        for (;;) {
            if (reachable(modbus) == expected) {
                return true;
            }
            if (Clock::now() > until) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    static std::vector<bool> reachable(const ModbusPlc& modbus) {
        return {modbus.peerReachable("Alpha_Orvi_1"), modbus.peerReachable("Beta_Orvi_2"),
                modbus.peerReachable("Gamma_Orvi_3")};
    }

    script::TemporaryFolder folder;
    const int port1 = test::freeLoopbackPort();
    const int port2 = test::freeLoopbackPort();
    plant::PlcSection plc;
};

TEST_F(StationLinksTest, ADeadPlcMarksOnlyTheStationsWithAVariableOnIt) {
    const auto peer1 = startPeer(port1);
    auto peer2 = startPeer(port2);
    ModbusPlc modbus(plc);
    ASSERT_TRUE(reachableWithin(modbus, {true, true, true}, std::chrono::seconds(2)));
    // Stations the table does not hold, and names that are no station, have no reachable PLC.
    for (const char* station : {"Delta_Orvi_4", "Alpha_Orvi_2", "Wide", ""}) {
        EXPECT_FALSE(modbus.peerReachable(station)) << station;
    }

    peer2->stop();
    // The port learns of it with the next request on line2.
    EXPECT_THROW(modbus.ReadValue(plcVariableName("Beta", "_orvi_zustand", "2")), Failure);
    EXPECT_EQ(reachable(modbus), (std::vector<bool>{true, false, false}));
    EXPECT_EQ(modbus.ReadValue(plcVariableName("Alpha", "_orvi_zustand", "1")), Variant(Int16(0)));
    EXPECT_EQ(reachable(modbus), (std::vector<bool>{true, false, false}));

    // Back when the background reconnect (first after 1 s) finds the peer again, no call needed.
    peer2 = startPeer(port2);
    EXPECT_TRUE(reachableWithin(modbus, {true, true, true}, std::chrono::seconds(4)));
    EXPECT_EQ(modbus.ReadValue(plcVariableName("Gamma", "_orvi_zustand", "3")), Variant(Int16(0)));
}

TEST_F(StationLinksTest, NoStationIsReachableBeforeItsLinksConnect) {
    // Only line1 has a peer: line2's first attempt is refused.
    const auto peer1 = startPeer(port1);
    ModbusPlc modbus(plc);
    EXPECT_TRUE(reachableWithin(modbus, {true, false, false}, std::chrono::seconds(2)));
}

}  // namespace
}  // namespace mervane::modbus
