/*
 * Runs the ORVI_PLC command line program against a live ORVI_SIM process and judges it by its exit
 * status and printed text. The fixture gives each test a fresh plant folder and simulator, and
 * each command is a process of its own, so a written value reads back only because the simulator
 * kept it. In these cases status 0 is success, 1 an operation or check that failed, and 2 a
 * command, value or plant that was refused. Tests that rewrite the plant's files do so while the
 * simulator is already running, so the change reaches only what is loaded afterwards.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "ModbusPeers.h"
#include "SimPlantFolder.h"
#include "plant/PlantError.h"

namespace mervane::modbus {
namespace {

using test::alpha;

// orvi-plc against orvi-sim on the two-machine plant.
class OrviPlcTest : public ::testing::Test {
  protected:
    test::ProgramRun plcTool(std::vector<std::string> words) const {
        words.insert(words.begin(), {ORVI_PLC, "--plant", folder.plant()});
        return test::runProgram(words);
    }

    // Must stay declared before sim, whose initializer reads the folder's plant path and port.
    // Members go in reverse order, so the simulator is stopped before its folder is destroyed.
    test::SimPlantFolder folder;
    test::PeerProcess sim{{ORVI_SIM, "--plant", folder.plant()}, folder.port};
};

TEST_F(OrviPlcTest, CheckReadsEveryVariable) {
    const test::ProgramRun check = plcTool({"check"});
    EXPECT_EQ(check.status, 0) << check.output;
    const std::size_t row = check.output.find(alpha("datazs") + " ");
    ASSERT_NE(row, std::string::npos) << check.output;
    const std::string line = check.output.substr(row, check.output.find('\n', row) - row);
    EXPECT_NE(line.find(" line1 "), std::string::npos) << line;
    // datazs starts at register 10 and holds 220 values, so its last register is 10 + 220 - 1 =
    // 229.
    EXPECT_NE(line.find(" 10..229 "), std::string::npos) << line;
    EXPECT_EQ(line.substr(line.size() - 3), " ok") << line;
    std::size_t rows = 0;
    // The increment steps past the match just counted; without it the search would find the same
    // row again and never end.
    for (std::size_t at = 0; (at = check.output.find(" ok\n", at)) != std::string::npos; ++at) {
        ++rows;
    }
    EXPECT_EQ(rows, 10u) << check.output;
}

TEST_F(OrviPlcTest, WrittenValueReadsBackInTheValueNotation) {
    // Names 220 elements but lists three; the read has to shorten the other 217 in the same way
    // for the two texts to match.
    EXPECT_EQ(plcTool({"write", alpha("datazs"), "i16[220]:4,0,11"}).status, 0);
    EXPECT_EQ(plcTool({"read", alpha("datazs")}).output, "i16[220]:4,0,11\n");
    EXPECT_EQ(plcTool({"write", alpha("zustand"), "i16:5"}).status, 0);
    EXPECT_EQ(plcTool({"read", alpha("zustand")}).output, "i16:5\n");
}

TEST_F(OrviPlcTest, FailuresAndBadInputHaveTheirStatus) {
    // The limits behind some rows: i32:70000 fits its own notation but not the Int16 variable,
    // which ends at 32767, and i16[221] is one element more than datazs has. A machine's last
    // variable lies 460 registers after its start, so a stride of 460 would put the next machine's
    // start on top of it.
    struct Case {
        std::vector<std::string> words;
        int status;
    };
    // A value that does not fit its variable is refused before connecting, like one that does
    // not fit its own notation: status 2, where a failed write would be 1.
    for (const Case& c :
         {Case{{"read", "Ch1.Nobody"}, 1}, Case{{"write", alpha("zustand"), "i16:70000"}, 2},
          Case{{"write", alpha("zustand"), "i32:70000"}, 2},
          Case{{"write", alpha("zustand"), "40000"}, 2},
          Case{{"write", alpha("datazs"), "i16[221]:1"}, 2},
          Case{{"write", "Ch1.Nobody", "i16:1"}, 1}, Case{{"write", alpha("zustand")}, 2},
          Case{{"read"}, 2}, Case{{"jump"}, 2}, Case{{"layout", "--endpoint", "line9"}, 2},
          Case{{"layout", "--endpoint", "line1", "--stride", "460"}, 2},
          Case{{"layout", "--endpoint", "line1", "--base", "65000"}, 2}}) {
        EXPECT_EQ(plcTool(c.words).status, c.status) << c.words.front() << " " << c.words.back();
    }
    // A row on an endpoint the plant does not have makes the whole table unusable: status 2,
    // unlike the 1 that check gives for a variable that is merely missing.
    folder.write("tags.csv", "name,endpoint,address,count,type\nX,line9,0,1,int16\n");
    EXPECT_EQ(plcTool({"check"}).status, 2);
}

TEST_F(OrviPlcTest, CheckMarksAMachineVariableTheTableLacksAndFails) {
    std::stringstream content;
    content << std::ifstream(folder.path("tags.csv")).rdbuf();
    const std::string table = content.str();
    const std::size_t row = table.find("Ch1.Beta_T_orvi<.mBeta_orvi_datazsauf2>");
    ASSERT_NE(row, std::string::npos);
    // Cuts out one row: everything before it, then everything after its line end.
    folder.write("tags.csv", table.substr(0, row) + table.substr(table.find('\n', row) + 1));

    const test::ProgramRun check = plcTool({"check"});
    EXPECT_EQ(check.status, 1) << check.output;
    const std::size_t marked = check.output.find("Ch1.Beta_T_orvi<.mBeta_orvi_datazsauf2> ");
    ASSERT_NE(marked, std::string::npos) << check.output;
    const std::string line = check.output.substr(marked, check.output.find('\n', marked) - marked);
    // The index counts from zero, so machines[1] is the second machine.
    EXPECT_NE(line.find(" missing: machines[1] (Beta_Orvi_2)"), std::string::npos) << line;
    // The variables that are there are still read.
    EXPECT_NE(check.output.find(alpha("datazs") + " "), std::string::npos) << check.output;
    // Every other command refuses the plant; a layout does not read the table.
    EXPECT_EQ(plcTool({"read", alpha("zustand")}).status, 2);
    EXPECT_EQ(plcTool({"layout", "--endpoint", "line1"}).status, 0);
}

TEST_F(OrviPlcTest, LayoutIsATagTableOfTheMachines) {
    const test::ProgramRun layout =
        plcTool({"layout", "--endpoint", "line1", "--base", "1000", "--stride", "500"});
    ASSERT_EQ(layout.status, 0);
    // The layout's table, read as the plant's table with line2 unused, is taken.
    folder.write("tags.csv", layout.output);
    // Both machines now share line1, so only the stride keeps their registers apart.
    folder.write("plant.json", R"({ "machines": [
          { "number": 1, "designation": "Alpha" }, { "number": 2, "designation": "Beta" } ],
        "plc": { "kind": "modbus", "tags": "tags.csv",
                 "endpoints": { "line1": { "host": "127.0.0.1" } } } })");
    const plant::Plant plant = plant::loadPlant(folder.plant());
    ASSERT_EQ(plant.plc->tags.size(), 10u);
    EXPECT_EQ(plant.plc->tags[1].name, alpha("datazs"));
    // Base 1000 plus the offset 10 of datazs.
    EXPECT_EQ(plant.plc->tags[1].address, 1010);
    // The second machine starts at 1000 + 500 = 1500, and its last variable lies 460 further on:
    // 1960.
    EXPECT_EQ(plant.plc->tags[9].address, 1960);
    EXPECT_EQ(plant.plc->tags[9].name, "Ch1.Beta_T_orvi<.mBeta_orvi_datavsauf2>");
}

}  // namespace
}  // namespace mervane::modbus
