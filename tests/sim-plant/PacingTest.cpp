#include <gtest/gtest.h>

#include <thread>

#include "BrokerPlant.h"
#include "backends/modbus/ModbusPlc.h"
#include "plant/Plant.h"

namespace mervane::simplant {
namespace {

using std::chrono::milliseconds;
using test::countsOf;
using test::countsWhen;

// Both halves of orvi-sim, offering every 0.3 s after the other side took the last block; the
// test plays the control: a Modbus client of the PLC half and mosquitto_pub on the broker.
class PacingTest : public ::testing::Test {
  protected:
    test::BrokerPlant plant{true};
    testing::PeerProcess sim{plant.simArguments("0.3", "0.3"), plant.folder.port};
    plant::Plant loaded = plant::loadPlant(plant.folder.plant());
    modbus::ModbusPlc plc{*loaded.plc};
};

TEST_F(PacingTest, EachSideOffersItsNextBlockOnlyAfterTheOtherTookTheLast) {
    // Alpha's and Beta's first blocks each way, then nothing more while nobody takes them.
    const nlohmann::json first = countsWhen(sim, [](const nlohmann::json& c) {
        return c["toPlc"]["offered"] == 2 && c["fromPlc"]["offered"] == 2;
    });
    ASSERT_EQ(first["toPlc"]["offered"], 2) << first;
    ASSERT_EQ(first["fromPlc"]["offered"], 2) << first;
    std::this_thread::sleep_for(milliseconds(1200));
    const nlohmann::json waiting = countsOf(sim);
    EXPECT_EQ(waiting["toPlc"]["offered"], 2) << waiting;
    EXPECT_EQ(waiting["fromPlc"]["offered"], 2) << waiting;

    // Alpha's PLC takes block 1 (the upstream offers block 2), and, after a form of zeros, Alpha's
    // block 1 from the PLC shows up on Data_FromPlc (the PLC offers its block 2).
    plc.WriteValue(modbus::test::alpha("datazs"), hosting::block(1));
    plant.broker.publish("mervane/Alpha_Orvi_1/Data_FromPlc",
                         nlohmann::json(std::vector<int>(220, 0)).dump());
    plant.broker.publish("mervane/Alpha_Orvi_1/Data_FromPlc", hosting::blockText(1));
    const nlohmann::json next = countsWhen(sim, [](const nlohmann::json& c) {
        return c["toPlc"]["offered"] == 3 && c["fromPlc"]["offered"] == 3;
    });
    EXPECT_EQ(next["toPlc"]["offered"], 3) << next;
    EXPECT_EQ(next["toPlc"]["taken"], 1) << next;
    EXPECT_EQ(next["fromPlc"]["offered"], 3) << next;
    EXPECT_EQ(next["fromPlc"]["received"], 1) << next;
    EXPECT_EQ(next["fromPlc"]["torn"], 0) << "the form of zeros is no block: " << next;
    // Alpha's upstream offers block 2, not more.
    const auto offered = plant.broker.firstMessage("mervane/Alpha_Orvi_1/Data_ToPlc");
    ASSERT_TRUE(offered.has_value());
    EXPECT_EQ(nlohmann::json::parse(offered->payload)[0], 2);
}

}  // namespace
}  // namespace mervane::simplant
