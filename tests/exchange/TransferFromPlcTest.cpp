/*
 * Checks the transfer of a block from the PLC to the server, which is triggered by a change of the
 * PLC's order counter. The transfer reads the counter, compares it with the one remembered for the
 * entry, and only on a difference reads the block, writes it to the server and remembers the new
 * counter. The tests compare the exact sequence of calls, then the remembered counter, since that
 * value decides whether the next call tries again.
 */
#include <gmock/gmock.h>

#include <ostream>

#include "ExchangeFixture.h"
#include "backends/sim/ValueNotation.h"

namespace mervane::exchange_test {
namespace {

using ::testing::ElementsAre;

const std::string ReadCounter = "plc read " + Datavsauf;
const std::string ReadBlock = "plc read " + Datavs;
const std::string WriteContext = "DataPLCtoVaru write Data " + FromPlc + " 219";

class TransferFromPlcTest : public ExchangeTest {
  protected:
    // The block's head stays 7 in the counter cases, even where the counter is 4 or 70001, so
    // those cases show that the head plays no part in the decision.
    TransferFromPlcTest() { plc(Datavs, "i16[220]:7,1,2,3"); }

    static std::string written(const std::string& value) {
        return "server write " + FromPlc + " 3 " + value;
    }
};

struct CounterCase {
    double remembered;
    const char* counter;
    bool transfers;
};
void PrintTo(const CounterCase& c, std::ostream* out) {
    *out << c.remembered << " then " << c.counter;
}

class TransferFromPlcCounterTest : public TransferFromPlcTest,
                                   public ::testing::WithParamInterface<CounterCase> {};

TEST_P(TransferFromPlcCounterTest, TakesTheBlockOverWhenTheCounterChanged) {
    const CounterCase& c = GetParam();
    state.LastOrderCounter(1) = c.remembered;
    plc(Datavsauf, c.counter);
    fromPlc();
    if (c.transfers) {
        EXPECT_THAT(traced(), ElementsAre(ReadCounter, ReadBlock, written("i16[220]:7,1,2,3")));
        EXPECT_EQ(state.LastOrderCounter(1), sim::parseValue(c.counter).toDouble());
        EXPECT_EQ(state.CommLineText, "06:00:00 DataPLCtoVaru Data");
    } else {
        EXPECT_THAT(traced(), ElementsAre(ReadCounter));
        EXPECT_EQ(state.LastOrderCounter(1), c.remembered);
    }
}

// Any difference triggers the transfer, including a step down from 5 to 4. The type does not
// matter, so a 32-bit 7 equals a remembered 7, and an empty counter equals 0. The pair 70000 and
// 70001 needs more than 16 bits.
INSTANTIATE_TEST_SUITE_P(
    Counters, TransferFromPlcCounterTest,
    ::testing::Values(CounterCase{0, "i16:0", false}, CounterCase{7, "i16:7", false},
                      CounterCase{7, "i32:7", false}, CounterCase{0, "empty", false},
                      CounterCase{0, "i16:7", true}, CounterCase{5, "i16:4", true},
                      CounterCase{70000, "i32:70001", true}));

TEST_F(TransferFromPlcTest, BlockKeepsTheServersArrayForm) {
    plc(Datavsauf, "i16:7");
    plc(Datavs, "i16[2]:7,1");
    // The PLC's array has only elements 0 and 1, the server's form has 0 to 3. Elements 0 and 1
    // are copied as 7 and 1, while 2 and 3 each raise a failure and keep what the form held, so
    // "kept" survives. The write still takes place and the counter is remembered.
    blocks(1).DataFromPlc = sim::parseValue("var[4]:i16:0,i16:0,str:\"kept\"");
    fromPlc();
    const std::string name = "Orvi.Timer_Timer.DatenPLCtoVaru DataPLCtoVaru Data";
    EXPECT_THAT(traced(), ElementsAre(ReadCounter, ReadBlock,
                                      report(true, 9, "Mervane", "Subscript out of range", name),
                                      report(false, 9, "Mervane", "Subscript out of range", name),
                                      written("var[4]:i16:7,i16:1,str:\"kept\"")));
    EXPECT_EQ(state.LastOrderCounter(1), 7);
}

TEST_F(TransferFromPlcTest, FailedServerWriteIsAnErrorStateAndTheCounterIsNotRemembered) {
    plc(Datavsauf, "i16:7");
    world.backend.faults.arm("server.write:" + FromPlc, 1);
    fromPlc();
    EXPECT_THAT(traced(),
                ElementsAre(ReadCounter, ReadBlock, written("i16[220]:7,1,2,3") + " FAILS",
                            "lookup " + ErrorKey));
    EXPECT_EQ(state.State, 5);
    EXPECT_EQ(state.Step, 40);
    EXPECT_EQ(state.StepTicks, 0);
    EXPECT_EQ(state.ErrorNumber, 5);
    EXPECT_EQ(state.ErrorLineText, "$$$" + ErrorKey + "$$$ " + WriteContext);
    // With the counter left at 0, the PLC's 7 still counts as new.
    EXPECT_EQ(state.LastOrderCounter(1), 0);
}

// A counter that cannot be read is no counter of 0: the block stays where it is and the counter
// last taken over stays remembered.
TEST_F(TransferFromPlcTest, FailedCounterReadIsReportedAndSkipsTheEntry) {
    state.LastOrderCounter(1) = 5;
    world.backend.faults.arm("plc.read:" + Datavsauf, 1);
    fromPlc();
    EXPECT_THAT(traced(),
                ElementsAre(ReadCounter + " FAILS", report(true, 1000, "sim", "injected failure",
                                                           "Orvi.Timer_Timer.DatenPLCtoVaru ")));
    EXPECT_EQ(state.LastOrderCounter(1), 5);
    // Unlike a failed server write, a failed PLC read leaves the exchange state as it was.
    EXPECT_EQ(state.State, 1);
}

// Without the PLC's new block nothing is sent, and the counter is not remembered, so that the
// block is taken over on the next call.
TEST_F(TransferFromPlcTest, FailedBlockReadIsReportedAndTheBlockTakenOverLater) {
    plc(Datavsauf, "i16:7");
    // An older block held in the record, which must not be sent in place of the one that could not
    // be read.
    blocks(1).ValueDatavs = sim::parseValue("i16[220]:6,6");
    world.backend.faults.arm("plc.read:" + Datavs, 1);
    fromPlc();
    EXPECT_THAT(traced(),
                ElementsAre(ReadCounter, ReadBlock + " FAILS",
                            report(true, 1000, "sim", "injected failure",
                                   "Orvi.Timer_Timer.DatenPLCtoVaru DataPLCtoVaru Data")));
    EXPECT_EQ(state.LastOrderCounter(1), 0);

    // The injected fault is used up by now, and the counter 7 still differs from the remembered 0,
    // so the same block goes through.
    fromPlc();
    EXPECT_EQ(traced().back(), written("i16[220]:7,1,2,3"));
    EXPECT_EQ(state.LastOrderCounter(1), 7);
}

}  // namespace
}  // namespace mervane::exchange_test
