/*
 * Changes the block to the PLC on the simulated server and checks, without a further timer pass,
 * what the control does about the notification. The trace shows the order: the block is read from
 * the server, then the PLC's Datazsauf, and the block is written only if the two differ.
 */
#include <gmock/gmock.h>

#include "backends/sim/ValueNotation.h"
#include "control/Orvi.h"
#include "exchange/ExchangeFixture.h"

namespace mervane::exchange_test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;

// A control of machine 2 in the fixture's world, connected and past its first data step.
class ChangeNotificationTest : public ExchangeTest {
  protected:
    ChangeNotificationTest() : orvi(world.services()) {
        Int16 number = 2;
        Int16 current = 2;
        std::string designation = "Alpha";
        orvi.Init(number, current, designation, true);
        // Three passes, one second apart, bring the control past its start before a change is
        // made.
        for (int pass = 0; pass < 3; ++pass) {
            world.clock.advanceSeconds(1);
            orvi.Timer_Timer();
        }
        orvi.workingRecordForTest().LogfileLevel = 3;
        plc(Datazsauf, "i16:4");
        // Drops the lines of the start, so that each test sees only what its own change caused.
        restartTrace();
    }

    Orvi orvi;
};

TEST_F(ChangeNotificationTest, SendsTheChangedBlockAtOnceAndLogsTheNotification) {
    // The block begins with 5 while Datazsauf holds 4, so it is written.
    world.backend.server.change(ToPlc, sim::parseValue("i16[220]:5,0,21"));
    EXPECT_THAT(traced(),
                ElementsAre("notify " + ToPlc, "server read " + ToPlc + " 3",
                            "plc read " + Datazsauf, "plc write " + Datazs + " i16[220]:5,0,21"));
    const auto log = logTraceTexts(orvi.interfaceState().LogFileName);
    EXPECT_THAT(log, Contains("Varu_ObjDataAccess_Notify"));
    EXPECT_THAT(log, Contains("DatenVarutoPLC C:" + ToPlc + "#" + ToPlc));
}

TEST_F(ChangeNotificationTest, BlockThatThePlcHoldsIsNotSentAgain) {
    // This block begins with 4, as Datazsauf does, so the trace ends after that read, with no
    // write.
    world.backend.server.change(ToPlc, sim::parseValue("i16[220]:4,0,11,12"));
    EXPECT_THAT(traced(), ElementsAre("notify " + ToPlc, "server read " + ToPlc + " 3",
                                      "plc read " + Datazsauf));
}

}  // namespace
}  // namespace mervane::exchange_test
