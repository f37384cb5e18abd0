#include <gtest/gtest.h>

#include "hosting/reports/ReportLine.h"

namespace mervane::hosting {
namespace {

ErrorRecord report(std::optional<std::string> station, double number, std::string description,
                   std::string text = "t") {
    ErrorRecord record;
    record.station = std::move(station);
    record.number = number;
    record.description = std::move(description);
    record.text = std::move(text);
    return record;
}

TEST(ReportLineTest, OneLineWithStationNumberSourceDescriptionTextAndTheFoldedCount) {
    ErrorRecord record = report("A_Orvi_1", 4, "line\none", "###U:x###Orvi.Timer_Timer");
    record.source = "SimPlc";
    std::string line = reportLine(record);
    EXPECT_EQ(line.find('\n'), std::string::npos);
    EXPECT_NE(line.find(" A_Orvi_1 error 4 (SimPlc) line one ###U:x###Orvi.Timer_Timer"),
              std::string::npos)
        << line;
    record.repeated = 3;
    record.station.reset();
    line = reportLine(record);
    EXPECT_NE(line.find(" - error 4 "), std::string::npos) << line;
    EXPECT_NE(line.find("(3 more in 10 s)"), std::string::npos) << line;
}

TEST(ReportLineTest, ProcedureIsTheEndOfTheReportText) {
    EXPECT_EQ(procedureOf("###U:a### ###B:true### ###F:1###Orvi.Init"), "Orvi.Init");
    EXPECT_EQ(procedureOf("plain"), "plain");
}

}  // namespace
}  // namespace mervane::hosting
