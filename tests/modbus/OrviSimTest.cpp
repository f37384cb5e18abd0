/*
 * Tests the ORVI_SIM process from outside, over Modbus and through the text commands it reads on
 * standard input. The fixture starts the simulator, then loads the same plant and opens a
 * ModbusPlc on it, so both sides work from one tag table. Tests write registers, wait with
 * becomes() until the simulated program has reacted, and then compare its JSON tallies. Asking for
 * the counts also serves as a barrier: once the answer is there, the commands sent before it have
 * been carried out.
 */
#include <gtest/gtest.h>
#include <modbus.h>
#include <signal.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "ModbusPeers.h"
#include "SimPlantFolder.h"
#include "backends/modbus/ModbusErrors.h"
#include "backends/modbus/ModbusPlc.h"
#include "base/Failure.h"

namespace mervane::modbus {
namespace {

using std::chrono::milliseconds;
using test::alpha;
using test::blockOf;

// orvi-sim on the two-machine plant, offering a block every 0.3 s, and a Modbus PLC on it.
class OrviSimTest : public ::testing::Test {
  protected:
    OrviSimTest()
        : sim({ORVI_SIM, "--plant", folder.plant(), "--produce-seconds", "0.3"}, folder.port) {}

    // The reply must be the next line on the simulator's output. If none comes within two seconds,
    // readLine gives an empty string and the parse throws, which fails the test.
    nlohmann::json counts() {
        sim.send("counts");
        return nlohmann::json::parse(sim.readLine(std::chrono::seconds(2)));
    }

    // Reads `name` until it gives `value` or `bound` passes; whether it did.
    bool becomes(const std::string& name, const Variant& value,
                 milliseconds bound = milliseconds(2000)) {
        const auto until = std::chrono::steady_clock::now() + bound;
        while (std::chrono::steady_clock::now() < until) {
            try {
                // A Failure counts as "not yet", so the same loop can wait for a link to come
                // back. The bound is checked only between reads, so a slow read can overrun it.
                if (plc.ReadValue(name) == value) {
                    return true;
                }
            } catch (const Failure&) {
            }
            std::this_thread::sleep_for(milliseconds(50));
        }
        return false;
    }

    std::vector<std::string> mbpoll(int unit, int reference, const std::string& write = "") {
        // Options: -0 counts references from zero, -1 polls once and ends, -t 4 selects 16-bit
        // holding registers, -a is the unit and -r the first reference. The erase below removes -1
        // by its position, index 4, so keep the order up to there. A value to write has to follow
        // the host.
        std::vector<std::string> arguments{"/usr/bin/mbpoll",
                                           "-m",
                                           "tcp",
                                           "-0",
                                           "-1",
                                           "-t",
                                           "4",
                                           "-a",
                                           std::to_string(unit),
                                           "-r",
                                           std::to_string(reference),
                                           "-p",
                                           std::to_string(folder.port),
                                           "127.0.0.1"};
        if (!write.empty()) {
            arguments.erase(arguments.begin() + 4);  // no -1 when writing
            arguments.push_back(write);
        }
        return arguments;
    }

    // Declaration order matters: sim needs the folder's files and port, plant is loaded from the
    // folder, and plc is built from plant.
    test::SimPlantFolder folder;
    test::PeerProcess sim;
    plant::Plant plant = plant::loadPlant(folder.plant());
    ModbusPlc plc{*plant.plc};
};

TEST_F(OrviSimTest, MbpollAgreesWithTheServedRegisters) {
    // Unit 1, register 0 is the first machine's zustand: one client writes it and the other reads
    // it, so they must agree on the address.
    EXPECT_EQ(test::runProgram(mbpoll(1, 0, "7")).status, 0);
    EXPECT_EQ(plc.ReadValue(alpha("zustand")), Variant(Int16(7)));

    plc.WriteValue("Ch1.Beta_T_orvi<.mBeta_orvi_zustand2>", Variant(Int16(-9)));
    const test::ProgramRun beta = test::runProgram(mbpoll(2, 0));
    EXPECT_EQ(beta.status, 0);
    // The register holds the 16 bits of -9, which read unsigned are 65536 - 9 = 65527.
    EXPECT_NE(beta.output.find("[0]: \t65527 (-9)"), std::string::npos) << beta.output;

    // Register 1 belongs to no tag.
    EXPECT_NE(test::runProgram(mbpoll(1, 1)).status, 0);
}

TEST_F(OrviSimTest, ProgramTakesAndAcknowledgesAWholeBlock) {
    plc.WriteValue(alpha("datazs"), Variant(blockOf(5)));
    // The program acknowledges by copying the block's counter into datazsauf.
    EXPECT_TRUE(becomes(alpha("datazsauf"), Variant(Int16(5))));
    const nlohmann::json seen = counts();
    EXPECT_EQ(seen["toPlc"]["taken"], 1) << seen;
    EXPECT_EQ(seen["toPlc"]["torn"], 0) << seen;
}

TEST_F(OrviSimTest, CountsCountersSkippedAsLostAndOnesGoneBackAsDuplicates) {
    // From 5 to 8 the counters 6 and 7 are skipped, so two are lost; 6 after 8 goes back, so it is
    // one duplicate, yet still taken. Waiting for each acknowledgement keeps a block from being
    // overwritten before the program has seen it.
    for (const int counter : {5, 8, 6}) {
        plc.WriteValue(alpha("datazs"), Variant(blockOf(counter)));
        EXPECT_TRUE(becomes(alpha("datazsauf"), Variant(Int16::checked(counter))));
    }
    const nlohmann::json seen = counts();
    EXPECT_EQ(seen["toPlc"]["taken"], 3) << seen;
    EXPECT_EQ(seen["toPlc"]["lost"], 2) << seen;
    EXPECT_EQ(seen["toPlc"]["duplicate"], 1) << seen;
}

TEST_F(OrviSimTest, BlockWithItsHeadWrittenFirstIsTorn) {
    modbus_t* context = modbus_new_tcp("127.0.0.1", folder.port);
    ASSERT_EQ(modbus_connect(context), 0);
    modbus_set_slave(context, 1);
    // Register 10 is the first of datazs and carries the counter. Only it changes, so the head
    // says 6 while the rest of the block is still the old content. The program acknowledges the
    // block all the same, but counts it as torn.
    EXPECT_EQ(modbus_write_register(context, 10, 6), 1);
    modbus_close(context);
    modbus_free(context);
    EXPECT_TRUE(becomes(alpha("datazsauf"), Variant(Int16(6))));
    EXPECT_EQ(counts()["toPlc"]["torn"], 1);
}

TEST_F(OrviSimTest, OffersBlocksOfItsOwnOnAPlainTimer) {
    // Nothing is written here, so the counter advances without any acknowledgement. Each value
    // stands for about 0.3 s and becomes() looks every 50 ms, so 2 is not missed.
    EXPECT_TRUE(becomes(alpha("datavsauf"), Variant(Int16(2)), milliseconds(3000)));
    const Variant offered = plc.ReadValue(alpha("datavs"));
    const int counter = offered.array().at(0).toInt32();
    // Another block may have been offered since the wait ended, hence at least 2. The block is
    // then compared with the counter it carries itself.
    EXPECT_GE(counter, 2);
    EXPECT_EQ(offered, Variant(blockOf(counter)));
    EXPECT_GE(counts()["fromPlc"]["offered"], 4);  // both machines, two each at least
}

TEST_F(OrviSimTest, StoppedProgramNeitherTakesNorOffers) {
    sim.send("program 1 stop");
    ASSERT_EQ(counts()["toPlc"]["taken"], 0);  // the command was read before the write
    const Variant before = plc.ReadValue(alpha("datavsauf"));
    plc.WriteValue(alpha("datazs"), Variant(blockOf(5)));
    // Longer than two produce intervals of 0.3 s, so a running program would have taken the block
    // and offered new ones.
    std::this_thread::sleep_for(milliseconds(700));
    EXPECT_EQ(plc.ReadValue(alpha("datazsauf")), Variant(Int16(0)));
    EXPECT_EQ(plc.ReadValue(alpha("datavsauf")), before);
    sim.send("program 1 run");
    // The block written during the stop is still in the registers and is taken once the program
    // runs again.
    EXPECT_TRUE(becomes(alpha("datazsauf"), Variant(Int16(5))));
}

TEST_F(OrviSimTest, LinkDownRefusesClientsUntilItIsUp) {
    // A read that works first shows that the later failure comes from the command.
    ASSERT_EQ(plc.ReadValue(alpha("zustand")), Variant(Int16(0)));
    sim.send("link line1 down");
    counts();  // the command has been carried out
    EXPECT_THROW(plc.ReadValue(alpha("zustand")), Failure);
    EXPECT_FALSE(test::accepts(folder.port));
    sim.send("link line1 up");
    EXPECT_TRUE(becomes(alpha("zustand"), Variant(Int16(0)), milliseconds(5000)));
}

TEST_F(OrviSimTest, StalledRepliesTimeOut) {
    ASSERT_EQ(plc.ReadValue(alpha("zustand")), Variant(Int16(0)));
    // The stall has to outlast the time the PLC waits for a reply, or the read below would
    // succeed.
    sim.send("stall line1 600");
    counts();
    try {
        plc.ReadValue(alpha("zustand"));
        // FAIL() returns from the test rather than throwing, so the catch below does not swallow
        // it.
        FAIL() << "a stalled reply came in time";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.number(), error::TimedOut) << failure.description();
    }
    sim.send("stall line1 0");
    EXPECT_TRUE(becomes(alpha("zustand"), Variant(Int16(0)), milliseconds(5000)));
}

TEST_F(OrviSimTest, UnknownCommandsAndEndpointsKeepItRunning) {
    sim.send("link nowhere down");
    sim.send("jump");
    // The counts must be the first line to arrive: a message about the bad commands on standard
    // output would be parsed in their place and throw.
    EXPECT_EQ(counts()["toPlc"]["taken"], 0);
}

TEST_F(OrviSimTest, TerminationPrintsTheCountsAndExitsWithZero) {
    sim.signal(SIGTERM);
    const nlohmann::json last = nlohmann::json::parse(sim.readLine(std::chrono::seconds(5)));
    EXPECT_TRUE(last.contains("toPlc") && last.contains("fromPlc")) << last;
    // Zero shows that the simulator ended by itself; if SIGTERM had killed it, waitForExit would
    // give 128 + 15 = 143.
    EXPECT_EQ(sim.waitForExit(std::chrono::seconds(5)), 0);
}

// Does without the fixture, whose PeerProcess throws when the program ends before it listens. Here
// ending early is the expected result.
TEST(OrviSim, RefusedPlantExitsWithTwo) {
    test::SimPlantFolder folder;
    folder.write("tags.csv", "name,endpoint,address,count,type\nX,line9,0,1,int16\n");
    EXPECT_EQ(test::runProgram({ORVI_SIM, "--plant", folder.plant()}).status, 2);
    EXPECT_EQ(test::runProgram({ORVI_SIM, "--produce-seconds", "0"}).status, 2);
}

}  // namespace
}  // namespace mervane::modbus
