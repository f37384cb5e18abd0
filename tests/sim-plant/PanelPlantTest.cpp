#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "BrokerPlant.h"
#include "TemporaryFolder.h"
#include "support/ChildProcess.h"

namespace mervane::simplant {
namespace {

// The panel program, offscreen, on the whole plant on the real protocols: a private broker,
// orvi-sim with both halves (a block each way every 0.5 s after the last was taken) and the
// panel on the same plant file. Every lamp turns green, blocks move both ways, and orvi-sim saw
// nothing lost, repeated or torn.
TEST(PanelPlantTest, EveryLampGreenAndBlocksBothWaysWithNothingLost) {
    test::BrokerPlant plant{true};
    testing::PeerProcess sim{plant.simArguments("0.5", "0.5"), plant.folder.port};
    // The panel's settings and logs go to a folder of this test.
    const script::TemporaryFolder data;
    ASSERT_EQ(::setenv("XDG_DATA_HOME", data.path().c_str(), 1), 0);
    const testing::ToolResult run = testing::runTool(
        {ORVI_PANEL, "--plant", plant.folder.plant(), "--seconds", "8"}, std::chrono::seconds(30));
    EXPECT_EQ(run.status, 0) << run.output;
    for (const char* station : {"Alpha_Orvi_1", "Beta_Orvi_2"}) {
        EXPECT_NE(run.output.find(std::string(station) + " lamp=green"), std::string::npos)
            << station << ": " << run.output;
    }
    const nlohmann::json seen = test::countsOf(sim);
    EXPECT_GE(seen["toPlc"]["taken"].get<int>(), 4) << seen;
    EXPECT_GE(seen["fromPlc"]["received"].get<int>(), 4) << seen;
    for (const char* direction : {"toPlc", "fromPlc"}) {
        SCOPED_TRACE(direction);
        EXPECT_EQ(seen[direction]["torn"], 0) << seen;
        EXPECT_EQ(seen[direction]["lost"], 0) << seen;
        EXPECT_EQ(seen[direction]["duplicate"], 0) << seen;
    }
}

}  // namespace
}  // namespace mervane::simplant
