/*
 * Drives a HeadlessControl against the simulated server and PLC of PlantTransports, with the test
 * in the place of the host. The test runs the task queue and calls tick by hand, so it decides
 * when a notification or a pass runs. The control hands its views to `displays`, and its error
 * reports travel through the process-wide ErrorReporting and the folding sink to `passed`. start()
 * has to come before anything that uses `control`, and the tests that count transfers first tick
 * until the state is 3.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "TemporaryFolder.h"
#include "base/TaskQueue.h"
#include "headless/HeadlessControl.h"
#include "headless/HeadlessErrorComponent.h"
#include "headless/NoLogViewer.h"
#include "headless/OneMachine.h"
#include "hosting/reports/ReportLine.h"
#include "hosting/transports/PlantTransports.h"
#include "log/ErrorReport.h"

namespace mervane::headless {
namespace {

using testing::onePlant;
using testing::textsWithTitle;

// PLC item with the station's state code: 3 while it exchanges, 0 once terminate has written it.
const char* const Zustand = "Ch1.Alpha_T_orvi<.mAlpha_orvi_zustand1>";

class HeadlessControlTest : public ::testing::Test {
  protected:
    HeadlessControlTest() { installHeadlessErrorComponent(reports); }
    // The installed component reports to `reports`, a member, so it is taken out of the
    // process-wide reporting before the members are destroyed.
    ~HeadlessControlTest() override { ErrorReporting::process().install({}); }

    // Creates the control here and not in the constructor, so that a test can look at a bare site
    // without one. Views published before this returns are already in `displays`.
    HeadlessControl& start() {
        control = std::make_unique<HeadlessControl>(
            ControlHost{
                language, transports.server(), transports.plc(), clock, viewer, queue,
                [this] { queue.runPending(); }, folder.path(),
                [this](const hosting::StationView& display) { displays.push_back(display); }},
            MachineStart{1, 1, "Alpha"});
        control->init();
        return *control;
    }

    // Ticks until the station exchanges, at most `passes` times.
    bool exchangesWithin(int passes) {
        // The queue runs before the tick, so notifications left from the last pass are handled
        // first. The loop stops right after the tick that brings state 3, without running the
        // queue again.
        for (int i = 0; i < passes; ++i) {
            queue.runPending();
            control->tick();
            if (control->display().state == 3) {
                return true;
            }
        }
        return false;
    }

    hosting::PlantTransports transports{onePlant(), {}, hosting::ControlThreads::Own};
    PlantLanguage language{textsWithTitle(), 1031};
    FixedClock clock{DateTime(46016.25)};
    NoLogViewer viewer;
    TaskQueue queue;
    script::TemporaryFolder folder;
    std::vector<hosting::ErrorRecord> passed;
    hosting::FoldingSink reports{
        [this](const hosting::ErrorRecord& record) { passed.push_back(record); }};
    std::vector<hosting::StationView> displays;
    // Declared last and therefore destroyed first, while the transports, the queue and `displays`,
    // which its host refers to, still exist.
    std::unique_ptr<HeadlessControl> control;
};

TEST_F(HeadlessControlTest, SiteStartsAsDesignedWithTheCaptionsInThePlantLanguage) {
    HeadlessSite site(language);
    EXPECT_FALSE(site.timer().Enabled());
    EXPECT_EQ(site.CommandReset().Caption(), "Reset");
    EXPECT_FALSE(site.CommandReset().Enabled());
    EXPECT_EQ(site.ShapeKomm().FillColor(), colour::Black);
    EXPECT_EQ(site.kommBeschriftung().text(), "Kommunikation:");
    EXPECT_EQ(site.fehlerBeschriftung().text(), "Fehler:");
    EXPECT_EQ(site.HeightTwips(), design::HeightTwips);
    int runs = 0;
    HeadlessSite counted(language, [&] { ++runs; });
    counted.DoEvents();
    EXPECT_EQ(runs, 1);
}

TEST_F(HeadlessControlTest, StartedControlExchangesAndPublishesEachChangeOnce) {
    start();
    EXPECT_TRUE(control->timerEnabled());
    ASSERT_FALSE(displays.empty());
    EXPECT_EQ(displays.front().station, "Alpha_Orvi_1");
    ASSERT_TRUE(exchangesWithin(10));
    EXPECT_EQ(control->site().Überschrift().text(), "Alpha_Orvi_1 - Presse Linie 1");
    EXPECT_EQ(control->display().lamp, colour::Green);
    EXPECT_FALSE(control->display().error);
    // Only neighbours are compared: a view may return later, after a different one.
    for (std::size_t i = 1; i < displays.size(); ++i) {
        EXPECT_NE(displays[i], displays[i - 1]) << "published twice at " << i;
    }
    EXPECT_TRUE(passed.empty()) << hosting::reportLine(passed.front());
}

// The view is kept and brought up to date in place: whatever a pass changes in it, the lines
// alone included, reaches the host, and what it holds is what the site shows.
TEST_F(HeadlessControlTest, EveryPassThatChangesTheViewHandsItOn) {
    start();
    for (int pass = 0; pass < 12; ++pass) {
        queue.runPending();
        control->tick();
        ASSERT_FALSE(displays.empty());
        // A change that was not handed on would leave an older view at the back. A pass without a
        // change succeeds too, as the last view still matches.
        EXPECT_EQ(displays.back(), control->display()) << "pass " << pass;
        EXPECT_EQ(control->display().comm, control->site().KommText().TextOff());
        EXPECT_EQ(control->display().error.value_or(""), control->site().FehlerText().TextOff());
    }
    EXPECT_EQ(control->display().state, 3);
}

TEST_F(HeadlessControlTest, NotificationsPostedFromAnotherThreadRunAsTheControlsCalls) {
    start();
    ASSERT_TRUE(exchangesWithin(10));
    const std::uint64_t before = control->blocksToPlc();
    std::thread upstream([&] {
        Array block(VarType::Int16, 0, 219);
        block.set(0, Int16(7));
        transports.simulation().server.change("Alpha_Orvi_1\\Data_ToPlc",
                                              Variant(std::move(block)));
    });
    // Joined before the counter is read, so the change has been made and only its notification is
    // waiting in the queue.
    upstream.join();
    EXPECT_EQ(control->blocksToPlc(), before);  // nothing runs until the thread's queue does
    queue.runPending();
    EXPECT_EQ(control->blocksToPlc(), before + 1);
}

// A flood of changes on one variable costs its station one transfer between two passes; the
// change held back comes after the next pass, with the newest block.
TEST_F(HeadlessControlTest, AFloodOfNotificationsRunsOneTransferPerPass) {
    start();
    ASSERT_TRUE(exchangesWithin(10));
    const std::uint64_t before = control->blocksToPlc();
    for (int counter = 100; counter < 150; ++counter) {
        Array block(VarType::Int16, 0, 219);
        block.set(0, Int16::checked(counter));
        transports.simulation().server.change("Alpha_Orvi_1\\Data_ToPlc",
                                              Variant(std::move(block)));
    }
    queue.runPending();
    EXPECT_EQ(control->blocksToPlc(), before + 1);
    control->tick();
    queue.runPending();
    // The flood has cost one transfer so far; the pass may add one and the held change another, so
    // 3 is the upper limit.
    EXPECT_LE(control->blocksToPlc(), before + 3);  // the pass's own transfer, the held one
    const Variant written =
        *transports.simulation().plc.value("Ch1.Alpha_T_orvi<.mAlpha_orvi_datazs1>");
    // 149 is the last counter sent, so the newest block reached the PLC although most of the fifty
    // were not transferred.
    EXPECT_EQ(written.array().at(0).toInt32(), 149);
    queue.runPending();
    EXPECT_LE(control->blocksToPlc(), before + 3) << "nothing more until the next pass";
}

TEST_F(HeadlessControlTest, LogViewerIsRefusedWithAReportNamingTheStationAndTheLogFile) {
    start();
    control->raise(&Orvi::CommandLogFile_Click);
    ASSERT_EQ(passed.size(), 1u);
    EXPECT_EQ(passed[0].station, "Alpha_Orvi_1");
    EXPECT_EQ(passed[0].procedure, "Orvi.CommandLogFile_Click");
    EXPECT_NE(passed[0].description.find(folder.path() + "/Orvi-Alpha_1.log"), std::string::npos)
        << passed[0].description;
}

TEST_F(HeadlessControlTest, TerminateWritesStateZeroAndShowsTheStoppedStation) {
    start();
    ASSERT_TRUE(exchangesWithin(10));
    EXPECT_TRUE(control->terminate());
    EXPECT_EQ(transports.simulation().plc.value(Zustand)->toInt32(), 0);
    // No tick lies between, so this view was published by terminate itself.
    const hosting::StationView& last = displays.back();
    EXPECT_TRUE(last.stopped);
    EXPECT_EQ(last.state, 0);
    EXPECT_EQ(last.lamp, colour::Black);
}

TEST_F(HeadlessControlTest, TerminateThatCannotWriteStateZeroSaysSo) {
    start();
    ASSERT_TRUE(exchangesWithin(10));
    // The fault is armed for writes to this item and for good, so a repeated attempt fails as well
    // and the PLC keeps the 3 from the exchange.
    transports.simulation().faults.arm(std::string("plc.write:") + Zustand, sim::FaultPlan::Always);
    EXPECT_FALSE(control->terminate());
    EXPECT_EQ(transports.simulation().plc.value(Zustand)->toInt32(), 3);
    // The view shows the control's own state code, the one it tried to write; that the PLC did
    // not get it is what `terminate` says.
    EXPECT_EQ(displays.back().state, 0);
    ASSERT_FALSE(passed.empty());
    EXPECT_EQ(passed.back().procedure, "Orvi.Terminate");
    EXPECT_EQ(passed.back().station, "Alpha_Orvi_1");
}

TEST(LampNameTest, NamesTheControlsColours) {
    EXPECT_EQ(lampName(colour::Black), "black");
    EXPECT_EQ(lampName(colour::Green), "green");
    EXPECT_EQ(lampName(colour::Yellow), "yellow");
    EXPECT_EQ(lampName(colour::DarkRed), "red");
    EXPECT_EQ(lampName(colour::Red), "red");
    // A colour without a name is written as hex with its bytes reversed: the lowest byte, 0x56, is
    // the red part and comes first, 0x12 is blue and comes last.
    EXPECT_EQ(lampName(0x123456), "#563412");
}

}  // namespace
}  // namespace mervane::headless
