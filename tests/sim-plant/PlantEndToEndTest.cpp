#include <gtest/gtest.h>

#include <memory>

#include "BrokerPlant.h"
#include "ScriptedHost.h"
#include "backends/modbus/ModbusPlc.h"
#include "backends/mqtt/MqttServer.h"
#include "control/Orvi.h"
#include "modbus/ControlPasses.h"
#include "plant/Plant.h"

namespace mervane::simplant {
namespace {

using std::chrono::milliseconds;

// The whole plant on the real protocols: orvi-sim (both halves, a block each way every 0.3 s
// after the last was taken) on a private broker, and the control of machine Alpha 1 on the MQTT
// backend (client id "panel", as the plant file says) and the Modbus backend. Each pass is one
// second of the control's clock; the messages the backend posted run before every pass.
class PlantEndToEndTest : public ::testing::Test {
  protected:
    static std::shared_ptr<mqtt::MqttSession> sessionOn(const testing::MqttTestBroker& broker) {
        mqtt::MqttOptions options;
        options.broker = broker.uri();
        options.clientId = "panel";
        return std::make_shared<mqtt::MqttSession>(options);
    }

    void init() {
        Int16 number(1);
        Int16 current(1);
        std::string designation = "Alpha";
        orvi.Init(number, current, designation, false);
    }

    // Runs passes until `done` holds, at most `passes` of them; whether it came to hold.
    template <typename Condition>
    bool passUntil(Condition done, int passes) {
        return modbus::test::passUntil(world, orvi, done, passes, milliseconds(30));
    }

    bool plcHolds(const std::string& name, const Variant& value) {
        return modbus::test::plcHolds(plc, name, value);
    }

    test::BrokerPlant plant{true};
    testing::PeerProcess sim{plant.simArguments("0.3", "0.3"), plant.folder.port};
    plant::Plant loaded = plant::loadPlant(plant.folder.plant());
    modbus::ModbusPlc plc{*loaded.plc};
    mqtt::MqttServer server{sessionOn(plant.broker)};
    script::ScriptedHost world;
    Orvi orvi{OrviServices{world.site, server, plc, world.clock, world.viewer, world.executor,
                           world.library.path(), "Mervane"}};
};

TEST_F(PlantEndToEndTest, ReachesTheExchangeAndMovesBlocksBothWaysWithNothingLost) {
    init();
    ASSERT_TRUE(
        passUntil([&] { return plcHolds(modbus::test::alpha("zustand"), Variant(Int16(3))); }, 40));

    // Several blocks each way, each offered after the last one arrived.
    nlohmann::json seen;
    EXPECT_TRUE(passUntil(
        [&] {
            seen = test::countsOf(sim);
            return seen["toPlc"]["taken"] >= 4 && seen["fromPlc"]["received"] >= 4;
        },
        400))
        << seen;
    for (const char* direction : {"toPlc", "fromPlc"}) {
        SCOPED_TRACE(direction);
        EXPECT_EQ(seen[direction]["torn"], 0) << seen;
        EXPECT_EQ(seen[direction]["lost"], 0) << seen;
        EXPECT_EQ(seen[direction]["duplicate"], 0) << seen;
    }
    // Every block offered to the PLC was taken but the one on its way.
    EXPECT_LE(seen["toPlc"]["offered"].get<int>() - seen["toPlc"]["taken"].get<int>(), 1) << seen;
    // The station stayed ready: no failure reported but the texts this world does not hold.
    for (const std::string& line : world.trace.lines()) {
        if (line.rfind("report ", 0) == 0) {
            EXPECT_NE(line.find(" texts \"unknown text key "), std::string::npos) << line;
        }
    }

    bool value = true;
    orvi.Terminate(value);
    EXPECT_TRUE(plcHolds(modbus::test::alpha("zustand"), Variant(Int16(0))));
}

}  // namespace
}  // namespace mervane::simplant
