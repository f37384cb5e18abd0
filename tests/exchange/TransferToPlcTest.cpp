/*
 * Checks the transfer of a block from the server to the PLC, both the normal one and the complete
 * one made while SendAllPending is set. The normal path reads the server's block and the PLC's
 * counter, and writes only if the two disagree. The complete path first reads three arrays whose
 * form later transfers rely on, then writes whatever the counter says. A failed or unusable read
 * puts the error state in force and ends the sequence, which the tests see from the trace, the
 * record and the lettered log lines A to E that mark how far a call got.
 */
#include <gmock/gmock.h>

#include <ostream>

#include "ExchangeFixture.h"
#include "backends/sim/ValueNotation.h"

namespace mervane::exchange_test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

const std::string ReadFromPlc = "server read " + FromPlc + " 3";
const std::string ReadDatavs = "plc read " + Datavs;
const std::string ReadDatazs = "plc read " + Datazs;
const std::string ReadToPlc = "server read " + ToPlc + " 3";
const std::string ReadCounter = "plc read " + Datazsauf;
const std::string WriteBlock = "plc write " + Datazs + " i16[220]:4,0,11,12";

using TransferToPlcTest = ExchangeTest;

TEST_F(TransferToPlcTest, BlockWhoseCounterThePlcHoldsIsNotWrittenAgain) {
    // Equals the head of the server's block, 4, so the sequence ends after the counter is read.
    // The last log line shows the pending flag, the counter's variable and the value read.
    plc(Datazsauf, "i16:4");
    toPlc(ToPlc);
    EXPECT_THAT(traced(), ElementsAre(ReadToPlc, ReadCounter));
    EXPECT_THAT(logTraceTexts(),
                ElementsAre("DatenVarutoPLC A:1", "DatenVarutoPLC B:1",
                            "DatenVarutoPLC C:" + ToPlc + "#" + ToPlc, "DatenVarutoPLC D:1",
                            "DatenVarutoPLC E:False#1:" + Datazsauf + "#2:4"));
}

TEST_F(TransferToPlcTest, BlockWithANewCounterIsWrittenAndShown) {
    toPlc(ToPlc);
    EXPECT_THAT(traced(), ElementsAre(ReadToPlc, ReadCounter, WriteBlock));
    EXPECT_EQ(state.CommLineText, "06:00:00 DataVarutoPLC read " + ToPlc);
    // The transfer writes the block alone; the counter variable in the PLC keeps its value.
    EXPECT_EQ(plcValue(Datazsauf), Variant(Int16(0)));
}

TEST_F(TransferToPlcTest, CompleteTransferReadsTheTemplatesAndWritesEvenEqualCounters) {
    // The PLC's array is 32-bit here and the fixture's kept one 16-bit, so the i32 in the expected
    // write proves that the form was read anew. The fifth 9 is overwritten by the server's 0, as
    // all 220 elements are copied.
    plc(Datazs, "i32[220]:9,9,9,9,9");
    plc(Datavs, "i16[220]:7");
    server(FromPlc, "var[220]:");
    // The same counter as the block's head, which would stop a normal transfer.
    plc(Datazsauf, "i16:4");
    state.SendAllPending = true;
    toPlc("All");
    EXPECT_THAT(traced(), ElementsAre(ReadFromPlc, ReadDatavs, ReadDatazs, ReadToPlc, ReadCounter,
                                      "plc write " + Datazs + " i32[220]:4,0,11,12"));
    EXPECT_EQ(blocks(1).DataFromPlc, sim::parseValue("var[220]:"));
    EXPECT_EQ(blocks(1).ValueDatavs, sim::parseValue("i16[220]:7"));
    EXPECT_EQ(state.CommLineText, "06:00:00 DataVarutoPLC read All");
    EXPECT_THAT(logTraceTexts(), ElementsAre("DatenVarutoPLC A:1", "DatenVarutoPLC B:1",
                                             "DatenVarutoPLC C:All#" + ToPlc, "DatenVarutoPLC D:1",
                                             "DatenVarutoPLC E:True#1:" + Datazsauf + "#2:4"));
    // The transfer itself does not clear the flag.
    EXPECT_TRUE(state.SendAllPending);
}

struct NameCase {
    const char* name;
    bool matches;
};
void PrintTo(const NameCase& c, std::ostream* out) {
    *out << '"' << c.name << '"';
}

class TransferToPlcNameTest : public ExchangeTest,
                              public ::testing::WithParamInterface<NameCase> {};

// The name is compared with the block's server path without regard to case, and "All" in either
// spelling selects it too. The pending flag is not set, so even "All" reads no templates here. A
// name that does not match ends the work after log line C, before anything is read.
TEST_P(TransferToPlcNameTest, TransfersOnlyTheBlockThatTheNameSelects) {
    const std::string name = GetParam().name;
    toPlc(name);
    if (GetParam().matches) {
        EXPECT_THAT(traced(), ElementsAre(ReadToPlc, ReadCounter, WriteBlock));
    } else {
        EXPECT_THAT(traced(), IsEmpty());
        EXPECT_THAT(logTraceTexts(), ElementsAre("DatenVarutoPLC A:1", "DatenVarutoPLC B:1",
                                                 "DatenVarutoPLC C:" + name + "#" + ToPlc));
    }
}

INSTANTIATE_TEST_SUITE_P(Names, TransferToPlcNameTest,
                         ::testing::Values(NameCase{"All", true}, NameCase{"all", true},
                                           NameCase{"Alpha_Orvi_2\\Data_ToPlc", true},
                                           NameCase{"alpha_orvi_2\\data_toplc", true},
                                           NameCase{"Beta_Orvi_2\\Data_ToPlc", false},
                                           NameCase{"Alpha_Orvi_2\\Data_FromPlc", false},
                                           NameCase{"", false}));

// A read of the complete transfer that fails, or gives a value that cannot serve as a block.
struct ReadCase {
    bool onServer;
    // Points to one of the fixture's names, so the same variable serves for arming the fault,
    // setting the value and printing the case.
    const std::string* variable;
    // The value read; nothing: the read itself fails.
    const char* value;
    std::string context;
    // How many of the four reads ran, the last one being the failing one.
    std::size_t readsRun;
    // The value is no array, which the check reports.
    bool checkReports = false;
};
void PrintTo(const ReadCase& c, std::ostream* out) {
    *out << *c.variable << " " << (c.value == nullptr ? "fails" : c.value);
}

class TransferToPlcReadTest : public ExchangeTest,
                              public ::testing::WithParamInterface<ReadCase> {};

TEST_P(TransferToPlcReadTest, PutsTheErrorStateInForceAndReadsNoFurther) {
    const ReadCase& c = GetParam();
    const std::string side = c.onServer ? "server" : "plc";
    if (c.value == nullptr) {
        world.backend.faults.arm(side + ".read:" + *c.variable, 1);
    } else if (c.onServer) {
        server(*c.variable, c.value);
    } else {
        plc(*c.variable, c.value);
    }
    state.SendAllPending = true;
    toPlc("All");

    // The full order of a complete transfer, cut after the read that goes wrong. With readsRun 2,
    // for example, only the first two lines remain and the second is the failing one.
    std::vector<std::string> expected = {ReadFromPlc, ReadDatavs, ReadDatazs, ReadToPlc};
    expected.resize(c.readsRun);
    if (c.value == nullptr) {
        expected.back() += " FAILS";
    }
    // An array that is too short is not reported by the check; only a value that is no array adds
    // this line.
    if (c.checkReports) {
        expected.push_back(report(true, 13, "Mervane", "Type mismatch",
                                  "Orvi.Timer_Timer.DatenVarutoPLC.CheckVar"));
    }
    expected.push_back("lookup " + ErrorKey);
    EXPECT_EQ(traced(), expected);

    EXPECT_EQ(state.State, 5);
    EXPECT_EQ(state.Step, 40);
    EXPECT_EQ(state.StepTicks, 0);
    EXPECT_EQ(state.ErrorNumber, 5);
    // The kept text carries the lookup key between dollar signs, while the shown line has the
    // looked-up text in its place, so the key is looked up once and both lines share the context.
    EXPECT_EQ(state.ErrorLineText, "$$$" + ErrorKey + "$$$ " + c.context);
    EXPECT_EQ(state.ErrorLineShown, "#5: " + ErrorText + " " + c.context);
    // The first three reads run before log line B, which therefore already shows state 5. The
    // fourth belongs to the block's own transfer, after B was written.
    const bool inInitialPass = c.readsRun < 4;
    if (inInitialPass) {
        EXPECT_THAT(logTraceTexts(), ElementsAre("DatenVarutoPLC A:1", "DatenVarutoPLC B:5"));
    }
}

const std::string InitialContext = "DataVarutoPLC read Data " + FromPlc + " 219";
const std::string TransferContext = "DataVarutoPLC  Data " + ToPlc + " 219";

// 219 elements end at index 218, one short of the 219 needed, hence "wrong dimension". That
// message names the variable concerned, whereas a read that fails during the initial pass gives
// the same context for all three variables.
INSTANTIATE_TEST_SUITE_P(
    Reads, TransferToPlcReadTest,
    ::testing::Values(ReadCase{true, &FromPlc, "i16[219]:", InitialContext + " wrong dimension", 1},
                      ReadCase{false, &Datavs,
                               "i16[219]:", "DataVarutoPLC " + Datavs + " 219 wrong dimension", 2},
                      ReadCase{false, &Datazs,
                               "i16[219]:", "DataVarutoPLC " + Datazs + " 219 wrong dimension", 3},
                      ReadCase{true, &ToPlc, "i16[219]:", TransferContext + " wrong dimension", 4},
                      ReadCase{false, &Datazs, "i16:5",
                               "DataVarutoPLC " + Datazs + " 219 wrong dimension", 3, true},
                      ReadCase{true, &FromPlc, nullptr, InitialContext, 1},
                      ReadCase{false, &Datavs, nullptr, InitialContext, 2},
                      ReadCase{false, &Datazs, nullptr, InitialContext, 3},
                      ReadCase{true, &ToPlc, nullptr, TransferContext, 4}));

TEST_F(TransferToPlcTest, ServerBlockLongerThanThePlcArrayWritesTheElementsThatFit) {
    // 222 elements reach index 221, the PLC's array only 219. Elements 220 and 221 each cause a
    // report, the first marked true and the second false, and the block is written all the same.
    server(ToPlc, "i16[222]:4,0,11,12");
    toPlc("All");
    const std::string name = "Orvi.Timer_Timer.DatenVarutoPLC " + TransferContext;
    EXPECT_THAT(traced(), ElementsAre(ReadToPlc, ReadCounter,
                                      report(true, 9, "Mervane", "Subscript out of range", name),
                                      report(false, 9, "Mervane", "Subscript out of range", name),
                                      WriteBlock));
}

TEST_F(TransferToPlcTest, ElementsTakeTheTypeOfThePlcArray) {
    // Each element is converted to the 16-bit type of the kept array: 2.5 becomes 2, "12" becomes
    // 12 and true becomes -1. "x" is no number and 70000 does not fit, so elements 3 and 4 keep
    // the 7 and 8 set below, each with its own report.
    server(ToPlc, R"(var[220]:i32:5,f64:2.5,str:"12",str:"x",i32:70000,bool:true)");
    blocks(1).ValueDatazs = sim::parseValue("i16[220]:0,0,0,7,8");
    toPlc("All");
    const std::string name = "Orvi.Timer_Timer.DatenVarutoPLC " + TransferContext;
    EXPECT_THAT(traced(), ElementsAre(ReadToPlc, ReadCounter,
                                      report(true, 13, "Mervane", "Type mismatch", name),
                                      report(false, 6, "Mervane", "Overflow", name),
                                      "plc write " + Datazs + " i16[220]:5,2,12,7,8,-1"));
}

TEST_F(TransferToPlcTest, NothingIsReadWhileNotExchanging) {
    // Only the state is changed: even a pending complete transfer stops after log line B and
    // touches neither side.
    state.State = 5;
    state.SendAllPending = true;
    toPlc("All");
    EXPECT_THAT(traced(), IsEmpty());
    EXPECT_THAT(logTraceTexts(), ElementsAre("DatenVarutoPLC A:1", "DatenVarutoPLC B:5"));
}

TEST_F(TransferToPlcTest, WithoutEntriesOnlyTheEntryCountIsLogged) {
    // With no entries the loop over the blocks has nothing to do, and the call ends before log
    // line B.
    state.EntryCount = 0;
    toPlc("All");
    EXPECT_THAT(traced(), IsEmpty());
    EXPECT_THAT(logTraceTexts(), ElementsAre("DatenVarutoPLC A:0"));
}

}  // namespace
}  // namespace mervane::exchange_test
