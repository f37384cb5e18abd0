#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ControlPasses.h"
#include "ModbusPeers.h"
#include "ScriptedHost.h"
#include "SimPlantFolder.h"
#include "backends/modbus/ModbusPlc.h"
#include "control/Orvi.h"

namespace mervane::modbus {
namespace {

using std::chrono::milliseconds;
using test::alpha;
using test::blockOf;

// The control of machine Alpha 1 on the simulated server (upstream, in process) and on orvi-sim
// as its PLC, reached through the Modbus port. Each pass is one second of the control's clock
// and a few milliseconds of real time, so that orvi-sim's program runs in between.
class ControlEndToEndTest : public ::testing::Test {
  protected:
    ControlEndToEndTest() {
        world.backend.server.setValue("Alpha_Orvi_1\\Data_FromPlc",
                                      Variant(Array(VarType::Int16, 0, 219)));
        world.backend.server.setValue("Alpha_Orvi_1\\Data_ToPlc", Variant(blockOf(1)));
    }

    void init() {
        Int16 number(1);
        Int16 current(1);
        std::string designation = "Alpha";
        orvi.Init(number, current, designation, false);
    }

    // Runs passes until `done` holds, at most `passes` of them; whether it came to hold.
    template <typename Condition>
    bool passUntil(Condition done, int passes = 30) {
        return test::passUntil(world, orvi, done, passes, milliseconds(40));
    }

    bool plcHolds(const std::string& name, const Variant& value) {
        return test::plcHolds(plc, name, value);
    }

    int fromPlcCounter() const {
        const auto block = world.backend.server.value("Alpha_Orvi_1\\Data_FromPlc");
        return block ? block->array().at(0).toInt32() : 0;
    }

    nlohmann::json counts() {
        sim.send("counts");
        return nlohmann::json::parse(sim.readLine(std::chrono::seconds(2)));
    }

    test::SimPlantFolder folder;
    test::PeerProcess sim{{ORVI_SIM, "--plant", folder.plant(), "--produce-seconds", "0.5"},
                          folder.port};
    plant::Plant plant = plant::loadPlant(folder.plant());
    ModbusPlc plc{*plant.plc};
    script::ScriptedHost world;
    Orvi orvi{OrviServices{world.site, world.backend.server, plc, world.clock, world.viewer,
                           world.executor, world.library.path(), "Mervane"}};
};

TEST_F(ControlEndToEndTest, ReachesTheExchangeAndMovesBlocksBothWays) {
    init();
    // Exchanging: state 3 on the PLC, and the first block taken by the PLC program.
    ASSERT_TRUE(passUntil([&] { return plcHolds(alpha("zustand"), Variant(Int16(3))); }));
    EXPECT_TRUE(passUntil([&] { return plcHolds(alpha("datazsauf"), Variant(Int16(1))); }));

    // A new block upstream goes to the PLC on its notification.
    world.backend.server.change("Alpha_Orvi_1\\Data_ToPlc", Variant(blockOf(2)));
    EXPECT_TRUE(passUntil([&] { return plcHolds(alpha("datazsauf"), Variant(Int16(2))); }));

    // The PLC's own blocks go upstream, whole.
    ASSERT_TRUE(passUntil([&] { return fromPlcCounter() >= 2; }));
    const int counter = fromPlcCounter();
    EXPECT_EQ(*world.backend.server.value("Alpha_Orvi_1\\Data_FromPlc"), Variant(blockOf(counter)));

    const nlohmann::json seen = counts();
    EXPECT_EQ(seen["toPlc"]["taken"], 2) << seen;
    EXPECT_EQ(seen["toPlc"]["torn"], 0) << seen;
    EXPECT_EQ(seen["toPlc"]["lost"], 0) << seen;
    // No failure was reported but the texts this world does not hold.
    for (const std::string& line : world.trace.lines()) {
        if (line.rfind("report ", 0) == 0) {
            EXPECT_NE(line.find(" texts \"unknown text key "), std::string::npos) << line;
        }
    }

    // Terminating writes state 0 to the PLC.
    bool value = true;
    orvi.Terminate(value);
    EXPECT_TRUE(plcHolds(alpha("zustand"), Variant(Int16(0))));
}

}  // namespace
}  // namespace mervane::modbus
