#include <gtest/gtest.h>

#include "backends/modbus/StationOfVariable.h"
#include "control/StationNames.h"

namespace mervane::modbus {
namespace {

TEST(StationOfVariableTest, MachineVariablesNameTheirStationOthersNone) {
    struct Case {
        std::string name;
        std::optional<std::string> station;
    };
    const Case cases[] = {
        {plcVariableName("Alpha", "_orvi_zustand", "1"), "Alpha_Orvi_1"},
        {plcVariableName("Alpha", "_orvi_datazs", "12"), "Alpha_Orvi_12"},
        // "datazs" is the start of "datazsauf": the longer piece is the variable's.
        {plcVariableName("Alpha", "_orvi_datazsauf", "3"), "Alpha_Orvi_3"},
        {plcVariableName("Alpha", "_orvi_datavsauf", "-7"), "Alpha_Orvi_-7"},
        // Designations holding digits, a piece, or the text between the two designations.
        {plcVariableName("Line2", "_orvi_datavs", "4"), "Line2_Orvi_4"},
        {plcVariableName("X_orvi_zustand9", "_orvi_zustand", "5"), "X_orvi_zustand9_Orvi_5"},
        {plcVariableName("A_T_orvi<.mA", "_orvi_datavs", "6"), "A_T_orvi<.mA_Orvi_6"},
        {plcVariableName("", "_orvi_zustand", "1"), "_Orvi_1"},
        // Not built by the control from one designation and a number.
        {"Ch1.Alpha_T_orvi<.mBeta_orvi_zustand1>", std::nullopt},
        {"Ch1.Alpha_T_orvi<.mAlpha_orvi_zustand01>", std::nullopt},
        {"Ch1.Alpha_T_orvi<.mAlpha_orvi_zustand+1>", std::nullopt},
        {"Ch1.Alpha_T_orvi<.mAlpha_orvi_zustand>", std::nullopt},
        {"Ch1.Alpha_T_orvi<.mAlpha_orvi_zustand1", std::nullopt},
        {"Ch1.Alpha_T_orvi<.mAlpha_orvi_status1>", std::nullopt},
        {"Ch2.Alpha_T_orvi<.mAlpha_orvi_zustand1>", std::nullopt},
        {"Wide", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(stationOfVariable(c.name), c.station) << c.name;
    }
}

}  // namespace
}  // namespace mervane::modbus
