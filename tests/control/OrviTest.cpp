/*
 * Runs controls against a scripted host and checks what Init and Terminate leave behind, in the
 * working record, the block table, the trace and the log file. The fixture builds a host and a
 * control for each test but does not call Init, because some tests look at the control before it
 * or terminate it first. Outside effects are checked through the lines they leave in the host's
 * trace.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "ScriptedHost.h"
#include "control/Orvi.h"

namespace mervane {
namespace {

class OrviTest : public ::testing::Test {
  protected:
    OrviTest() : orvi(world.services()) {}

    void init(std::int16_t number, std::string designation) {
        Int16 nummer(number);
        Int16 current(number);
        orvi.Init(nummer, current, designation, false);
    }

    bool traced(const std::string& line) const {
        const auto& lines = world.trace.lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    // A report line with the description and the report text given.
    bool tracedReport(const std::string& description, const std::string& text) const {
        // The line must start with "report " and hold both quoted texts side by side; the fields
        // between the prefix and the description are not compared.
        const auto& lines = world.trace.lines();
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.rfind("report ", 0) == 0 &&
                   line.find("\"" + description + "\" \"" + text + "\"") != std::string::npos;
        });
    }

    // Declared before the control, which is built from its services, so that the host is
    // constructed first and destroyed last.
    script::ScriptedHost world;
    Orvi orvi;
};

TEST_F(OrviTest, CreatedControlIsIdle) {
    EXPECT_EQ(orvi.interfaceState().ObjectName, "Orvi");
    EXPECT_EQ(orvi.interfaceState().EntryCount, 0);
    EXPECT_EQ(orvi.AbsoluteHoehe(), 0);
    bool value = true;
    orvi.Start(true);
    orvi.Refresh(value);
    EXPECT_FALSE(world.site.timer().Enabled());
    EXPECT_TRUE(world.trace.lines().empty());
}

TEST_F(OrviTest, HeightIsTheOneTakenAtInit) {
    // 1139.6 comes back as 1140, and the 2000 set after Init changes nothing because the height
    // was kept at Init.
    world.site.setHeightTwips(1139.6);
    init(2, "Alpha");
    world.site.setHeightTwips(2000);
    EXPECT_EQ(orvi.AbsoluteHoehe(), 1140);
}

TEST_F(OrviTest, InitWithFalseStartsTheControlAndFillsOnlyTheFirstBlock) {
    init(3, "Alpha");
    EXPECT_TRUE(world.site.timer().Enabled());
    EXPECT_EQ(orvi.machine().Nummer, 3);
    EXPECT_EQ(orvi.machine().MaschinenBezeichnung, "Alpha");
    EXPECT_EQ(orvi.dataBlocks()(1).PathToPlc, "Alpha_Orvi_3\\Data_ToPlc");
    // Entries 2 to 5 exist but stay unnamed, while index 6 lies outside the table and throws.
    for (int i = 2; i <= 5; ++i) {
        EXPECT_TRUE(orvi.dataBlocks()(i).BlockName.empty()) << "entry " << i;
    }
    EXPECT_THROW(orvi.dataBlocks()(6), Failure);
}

TEST_F(OrviTest, TerminationBeforeInitWritesStateZeroUnderTheEmptyName) {
    bool value = true;
    orvi.Terminate(value);
    // The variable name is empty at this point, so its place in the trace line shows as two spaces
    // in a row.
    EXPECT_TRUE(traced("plc write  i16:0"));
    EXPECT_TRUE(orvi.interfaceState().Terminating);
    EXPECT_FALSE(world.site.timer().Enabled());

    // Init after the termination stores everything but does not start the step machine.
    init(2, "Alpha");
    EXPECT_EQ(orvi.interfaceState().StationId, "Alpha_Orvi_2");
    EXPECT_EQ(orvi.interfaceState().Step, 10);
    EXPECT_EQ(orvi.interfaceState().StepTicks, 0);
    EXPECT_FALSE(world.site.timer().Enabled());
    EXPECT_TRUE(std::filesystem::exists(world.libraryFolder() + "/Orvi-Alpha_2.log"));
}

TEST_F(OrviTest, PathSeparatorsInTheDesignationStayOutOfTheLogFileName) {
    init(2, "../Alpha\\B");
    // Both separators become underscores, so "../Alpha\B" gives ".._Alpha_B" and the file stays
    // directly in the library folder. The station id and the variable name below keep the
    // designation unchanged.
    EXPECT_EQ(orvi.interfaceState().LogFileName, world.libraryFolder() + "/Orvi-.._Alpha_B_2.log");
    EXPECT_EQ(orvi.interfaceState().StationId, "../Alpha\\B_Orvi_2");
    EXPECT_EQ(orvi.interfaceState().StateVariableName,
              "Ch1.../Alpha\\B_T_orvi<.m../Alpha\\B_orvi_zustand2>");
    EXPECT_TRUE(std::filesystem::exists(orvi.interfaceState().LogFileName));
}

TEST_F(OrviTest, ReportsCarryTheValuesOfTheirOwnControl) {
    Orvi second(world.services());
    init(1, "Alpha");
    Int16 number(2);
    Int16 current(2);
    std::string designation = "Beta";
    second.Init(number, current, designation, true);
    EXPECT_EQ(orvi.interfaceState().Report.U, "Data Interface - Orvi 1");
    EXPECT_EQ(second.interfaceState().Report.U, "Data Interface - Orvi 2");
    // Each control's failed read of its state variable is reported with its own number.
    for (const std::string number : {"1", "2"}) {
        const std::string variable = number == "1" ? "Alpha_T_orvi<.mAlpha_orvi_zustand1"
                                                   : "Beta_T_orvi<.mBeta_orvi_zustand2";
        // The number occurs in both the variable and the report's origin, so origin data shared
        // between the two controls would leave one of the expected lines missing.
        EXPECT_TRUE(
            tracedReport("unknown variable Ch1." + variable + ">",
                         "###U:Data Interface - Orvi " + number +
                             "### ###B:true### ###F:33023###Orvi.Timer_Timer.StatusAuswerten"));
    }
}

}  // namespace
}  // namespace mervane
