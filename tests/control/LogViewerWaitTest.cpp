// The log button's wait for the viewer: the control lets waiting messages run after every step
// of the wait, so it keeps working while the viewer is open.
#include <gtest/gtest.h>

#include "ScriptedHost.h"
#include "control/Orvi.h"

namespace mervane {
namespace {

class LogViewerWaitTest : public ::testing::Test {
  protected:
    LogViewerWaitTest() : orvi(world.services()) {
        world.site.setDoEvents([this] { ++messageRuns; });
    }

    script::ScriptedHost world;
    Orvi orvi;
    int messageRuns = 0;
};

TEST_F(LogViewerWaitTest, MessagesRunAfterEveryStepUntilTheViewerEnds) {
    const struct {
        int stepsOpen;
        int messageRuns;
    } cases[] = {{0, 1}, {1, 2}, {5, 6}};
    for (const auto& c : cases) {
        int waits = 0;
        world.viewer.setStaysOpenWhile([&] { return waits++ < c.stepsOpen; });
        messageRuns = 0;
        orvi.CommandLogFile_Click();
        EXPECT_EQ(messageRuns, c.messageRuns) << c.stepsOpen << " steps open";
    }
}

TEST_F(LogViewerWaitTest, ViewerThatCannotStartEndsTheWaitAfterOneStep) {
    world.backend.faults.arm("viewer.start", 1);
    orvi.CommandLogFile_Click();
    EXPECT_EQ(messageRuns, 1);
    EXPECT_EQ(world.trace.lines().back(), "viewer start \"\" FAILS");
}

}  // namespace
}  // namespace mervane
