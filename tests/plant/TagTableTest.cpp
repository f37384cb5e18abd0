/*
 * Checks how the tag table of a plant folder is read: which tables are refused and with what
 * message, and which tags come out of one that is accepted. The refusals are rows of a single
 * parameterised test, which gives each table to a fresh PlantFolder, loads it and compares the
 * whole message. The later tests load with TableOnly, since their tables hold just the few tags
 * they need.
 */
#include <gtest/gtest.h>

#include "PlantFolder.h"
#include "plant/PlantError.h"

namespace mervane::plant {
namespace {

const std::string Header = "name,endpoint,address,count,type\n";
// The name makes this a block variable, which needs at least 220 elements; Counter below must have
// exactly 1.
const std::string Block = "Ch1.A_T_orvi<.mA_orvi_datazs1>";
const std::string Counter = "Ch1.A_T_orvi<.mA_orvi_datazsauf1>";

struct TableRefusal {
    // Becomes the test's name too, so it must differ between the cases.
    const char* what;
    // The table; its first endpoint must be line1 for the plant file to be used.
    std::string table;
    // What the message says after "<folder>/tags.csv".
    std::string message;
};

class TagTableRefusal : public ::testing::TestWithParam<TableRefusal> {};

TEST_P(TagTableRefusal, NamesFileLineAndReason) {
    PlantFolder folder;
    folder.tags = GetParam().table;
    try {
        folder.load();
        // Reached only if the load threw nothing. An exception of another type is not caught here
        // and fails the test as well.
        FAIL() << "the table was taken";
    } catch (const PlantError& error) {
        EXPECT_EQ(std::string(error.what()), folder.path("tags.csv") + GetParam().message);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TagTableRefusal,
    ::testing::Values(
        TableRefusal{"duplicate", Header + "X,line1,0,1,int16\n# note\nX,line1,5,1,int16\n",
                     ":4: X is already defined on line 2"},
        TableRefusal{"overlap",
                     Header + Block + ",line1,0,220,int16\n\n" + Counter + ",line1,219,1,int16\n",
                     ":4: " + Counter + ": its registers overlap those of " + Block +
                         " (line 2) on 127.0.0.1:15020 unit 1"},
        TableRefusal{"int32 overlap", Header + "B,line1,11,1,int16\nA,line1,10,1,int32\n",
                     ":3: A: its registers overlap those of B (line 2) on 127.0.0.1:15020 unit 1"},
        TableRefusal{"unknown type", Header + "X,line1,0,1,float\n",
                     ":2: X: unknown type \"float\" (int16 or int32)"},
        TableRefusal{"count zero", Header + "X,line1,0,0,int16\n", ":2: X: a count of 0"},
        TableRefusal{"short block", Header + Block + ",line1,0,219,int16\n",
                     ":2: " + Block + ": a block variable needs at least 220 elements, not 219"},
        TableRefusal{"counter array", Header + Counter + ",line1,0,2,int16\n",
                     ":2: " + Counter +
                         ": a counter or state variable has exactly 1 element, "
                         "not 2"},
        TableRefusal{"state array", Header + "Ch1.A_T_orvi<.mA_orvi_zustand1>,line1,0,3,int16\n",
                     ":2: Ch1.A_T_orvi<.mA_orvi_zustand1>: a counter or state variable has "
                     "exactly 1 element, not 3"},
        TableRefusal{"past last register", Header + "X,line1,65535,1,int32\n",
                     ":2: X: registers 65535..65536 run past register 65535"},
        TableRefusal{"address too big", Header + "X,line1,65536,1,int16\n",
                     ":2: the address must be a whole number from 0 to 65535, not \"65536\""},
        TableRefusal{"address no number", Header + "X,line1,-1,1,int16\n",
                     ":2: the address must be a whole number from 0 to 65535, not \"-1\""},
        TableRefusal{"name with comma", Header + "X,Y,line1,0,1,int16\n",
                     ":2: 6 fields where 5 belong (name,endpoint,address,count,type); a name "
                     "must not hold ','"},
        TableRefusal{"name with quote", Header + "\"X\",line1,0,1,int16\n",
                     ":2: a name must not hold '\"' (the table has no quoting)"},
        TableRefusal{"endpoint undefined", Header + "X,line1,0,1,int16\nY,line9,0,1,int16\n",
                     ":3: Y: the endpoint \"line9\" is not defined in the plant file's "
                     "plc.endpoints"},
        TableRefusal{"header missing", "X,line1,0,1,int16\n",
                     ":1: the first line must be the header name,endpoint,address,count,type"},
        TableRefusal{"empty table", "# nothing\n", ": no header name,endpoint,address,count,type"}),
    [](const ::testing::TestParamInfo<TableRefusal>& info) {
        std::string name = info.param.what;
        // GoogleTest takes only letters, digits and underscores in these names, so "count zero"
        // becomes "count_zero". The cast is needed because std::isalnum is undefined for a
        // negative char.
        for (char& c : name) {
            c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        }
        return name;
    });

// The table alone, without asking it for the machine's variables.
constexpr LoadOptions TableOnly{.requireMachineVariables = false};

TEST(TagTable, ReadsTagsWithLineNumbersSkippingCommentsAndBlankLines) {
    PlantFolder folder;
    folder.tags =
        "\xEF\xBB\xBF# the press\r\n" + Header + "\r\n" + Block + ",line1,10,220,int32\r\n";
    const Plant plant = folder.load(TableOnly);
    ASSERT_EQ(plant.plc->tags.size(), 1u);
    const Tag& tag = plant.plc->tags[0];
    EXPECT_EQ(tag.name, Block);
    EXPECT_EQ(tag.line, 4);
    EXPECT_EQ(tag.address, 10);
    EXPECT_EQ(tag.count, 220);
    EXPECT_EQ(tag.type, TagType::Int32);
    // An int32 takes two registers, so 220 elements fill 440.
    EXPECT_EQ(tag.registerCount(), 440);
}

TEST(TagTable, SameRegistersOnAnotherUnitOrPortDoNotOverlap) {
    PlantFolder folder;
    auto& endpoints = folder.plant["plc"]["endpoints"];
    endpoints["unit2"] = {{"host", "127.0.0.1"}, {"port", 15020}, {"unit", 2}};
    endpoints["port2"] = {{"host", "127.0.0.1"}, {"port", 15021}};
    // All three ranges share registers 5 to 9; only the unit or the port keeps them apart.
    folder.tags = Header + "A,line1,0,10,int16\nB,unit2,0,10,int16\nC,port2,5,10,int16\n";
    EXPECT_EQ(folder.load(TableOnly).plc->tags.size(), 3u);
}

TEST(TagTable, TwoEndpointsOnOneDeviceShareItsRegisters) {
    PlantFolder folder;
    // Gives no unit, yet must clash with line1 on unit 1, so a missing unit counts as 1. A fills
    // registers 0 to 9 and the second tag wants 9.
    folder.plant["plc"]["endpoints"]["again"] = {{"host", "127.0.0.1"}, {"port", 15020}};
    folder.tags = Header + "A,line1,0,10,int16\nB,again,9,1,int16\n";
    EXPECT_THROW(folder.load(TableOnly), PlantError);
}

}  // namespace
}  // namespace mervane::plant
