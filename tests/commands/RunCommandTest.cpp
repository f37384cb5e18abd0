// The operator's commands on a real control without a screen (the built-in simulation), and the
// desk that hands them to the controls.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "TemporaryFolder.h"
#include "base/TaskQueue.h"
#include "headless/HeadlessControl.h"
#include "headless/HeadlessErrorComponent.h"
#include "headless/OneMachine.h"
#include "hosting/commands/CommandDesk.h"
#include "hosting/commands/LogTail.h"
#include "hosting/commands/QuietLogViewer.h"
#include "hosting/transports/PlantTransports.h"
#include "log/ErrorReport.h"

namespace mervane::hosting {
namespace {

using testing::onePlant;
using testing::textsWithTitle;

// A viewer that counts how often it is started.
class CountingViewer final : public LogViewer {
  public:
    // No process is made: the caller gets null and only the count changes.
    std::unique_ptr<ViewerProcess> Start(const std::vector<std::string>&) override {
        ++started;
        return nullptr;
    }
    int started = 0;
};

// A file that cannot be opened gives an empty text, so a test that looks for something in it fails
// at its own check.
std::string fileText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class RunCommandTest : public ::testing::Test {
  protected:
    RunCommandTest() {
        // Installed before the control is made, so that failures while making it go to reports as
        // well.
        headless::installHeadlessErrorComponent(reports);
        control = std::make_unique<headless::HeadlessControl>(
            headless::ControlHost{language, transports.server(), transports.plc(), clock, viewer,
                                  queue, [this] { queue.runPending(); }, folder.path()},
            headless::MachineStart{1, 1, "Alpha"});
    }
    ~RunCommandTest() override {
        // The control goes first, while error reporting still works. The reporting belongs to the
        // whole process, so it is then cleared to keep this test's component from lasting into the
        // next.
        control.reset();
        ErrorReporting::process().install({});
    }

    // Takes a command through both its steps, parsing and running. The body must be a valid one,
    // since the request is used right after; refused bodies are tested on parseCommand and the
    // desk.
    CommandResult run(const std::string& body) {
        const ParsedCommand parsed = parseCommand(body);
        EXPECT_TRUE(parsed.request) << parsed.error;
        // The third member lets the command raise the control's own handlers, the same way a test
        // raises a click.
        CommandControl target{control->control(), control->site(),
                              [this](void (Orvi::*handler)()) { control->raise(handler); }};
        return runCommand(*parsed.request, target);
    }

    // Ticks until the control has Reset enabled (its start delay is over).
    void pastStartDelay() {
        // Ten rounds at most, so a delay that does not end fails the check below instead of
        // hanging the test.
        for (int i = 0; i < 10 && !control->site().CommandReset().Enabled(); ++i) {
            queue.runPending();
            control->tick();
        }
        ASSERT_TRUE(control->site().CommandReset().Enabled());
    }

    std::string settings() const { return fileText(control->control().settingsFile()); }

    PlantTransports transports{onePlant(), {}, ControlThreads::Own};
    headless::PlantLanguage language{textsWithTitle(), 1031};
    FixedClock clock{DateTime(46016.25)};
    CountingViewer shown;
    // Wraps shown, so the count there tells which starts were let through.
    QuietLogViewer viewer{shown};
    TaskQueue queue;
    script::TemporaryFolder folder;
    std::vector<ErrorRecord> passed;
    FoldingSink reports{[this](const ErrorRecord& record) { passed.push_back(record); }};
    // Declared last and made in the constructor's body, because it is given the members above.
    std::unique_ptr<headless::HeadlessControl> control;
};

TEST_F(RunCommandTest, EveryCommandIsRefusedBeforeInitAndAfterTermination) {
    // All three commands give the same error, so whether the control runs is checked before
    // anything that belongs to a single command.
    for (const char* body :
         {R"({"command":"reset"})", R"({"command":"level"})", R"({"command":"logFile","id":3})"}) {
        const CommandResult before = run(body);
        EXPECT_FALSE(before.ok) << body;
        EXPECT_EQ(before.error, "not started");
    }
    control->init();
    pastStartDelay();
    control->terminate();
    const CommandResult after = run(R"({"command":"level","id":3})");
    EXPECT_FALSE(after.ok);
    EXPECT_EQ(after.error, "not started");
    // A refusal carries the id too, so that the sender can match it to the command.
    EXPECT_EQ(after.id, 3);
    EXPECT_EQ(shown.started, 0);
}

TEST_F(RunCommandTest, ResetRunsOnlyWhileTheControlHasItEnabled) {
    control->init();
    // Right after init the start delay still runs and Reset is disabled, so the command is refused
    // just as the button would be.
    const CommandResult inDelay = run(R"({"command":"reset"})");
    EXPECT_FALSE(inDelay.ok);
    EXPECT_NE(inDelay.error->find("not enabled"), std::string::npos);
    pastStartDelay();
    const CommandResult reset = run(R"({"command":"reset","id":"r"})");
    EXPECT_TRUE(reset.ok) << reset.error.value_or("");
    EXPECT_EQ(reset.id, "r");
    EXPECT_EQ(control->display().state, 0);
    // The reset disables its own button again, which is why the second reset at the end of this
    // test is refused.
    EXPECT_FALSE(control->site().CommandReset().Enabled());
    EXPECT_EQ(lastLines(control->control().interfaceState().LogFileName, 1).back().substr(0, 3),
              "S; ");
    EXPECT_NE(fileText(control->control().interfaceState().LogFileName).find("Reset"),
              std::string::npos);
    EXPECT_FALSE(run(R"({"command":"reset"})").ok);
}

TEST_F(RunCommandTest, LevelClicksUntilTheCaptionShowsTheLevelAndSavesIt) {
    control->init();
    struct Step {
        const char* body;
        int level;
    };
    // A body without a level is a single step: 0 becomes 1, and 3 goes round to 0. Asking for 1
    // while 2 is shown therefore leads over 3 and 0, and asking for the level already shown must
    // leave it there.
    for (const Step step :
         {Step{R"({"command":"level"})", 1}, Step{R"({"command":"level","level":3})", 3},
          Step{R"({"command":"level","level":3})", 3}, Step{R"({"command":"level"})", 0},
          Step{R"({"command":"level","level":2})", 2},
          Step{R"({"command":"level","level":1})", 1}}) {
        const CommandResult result = run(step.body);
        EXPECT_TRUE(result.ok) << step.body;
        EXPECT_EQ(result.level, step.level) << step.body;
        // The result, the caption and the settings file must all name the same level.
        EXPECT_EQ(control->site().CommandLevel().Caption(), std::to_string(step.level));
        EXPECT_NE(settings().find("LogfileLevel=" + std::to_string(step.level)), std::string::npos)
            << step.body << "\n"
            << settings();
    }
}

TEST_F(RunCommandTest, LevelFromAboveThreeInTheSettingsGoesRoundThroughZero) {
    // Written before init, which takes the level from this file. From 7 a click must lead back to
    // 0 and not count on, or the caption would never show 2.
    std::ofstream(folder.path() + "/Mervane.ini") << "[General]\nLogfileLevel=7\n";
    control->init();
    EXPECT_EQ(control->site().CommandLevel().Caption(), "7");
    const CommandResult result = run(R"({"command":"level","level":2})");
    EXPECT_EQ(result.level, 2);
    EXPECT_NE(settings().find("LogfileLevel=2"), std::string::npos);
}

TEST_F(RunCommandTest, LogFileTurnsTheButtonGreyStartsNoViewerAndGivesTheLastLines) {
    control->init();
    pastStartDelay();
    // Set by hand, so that the change to grey can be seen to come from the command.
    control->site().CommandLogFile().SetBackColor(colour::Red);
    const CommandResult result = run(R"({"command":"logFile","id":1})");
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(control->site().CommandLogFile().BackColor(), colour::Grey);
    // The count stays 0 after the command but rises to 1 after the click at the end, so viewer
    // holds back a start only for a command.
    EXPECT_EQ(shown.started, 0);
    // Flushed first, so that records the sink still holds reach passed before it is read.
    reports.flushAll();
    for (const ErrorRecord& record : passed) {
        ADD_FAILURE() << "reported: " << record.description;
    }
    EXPECT_EQ(result.file, control->control().interfaceState().LogFileName);
    ASSERT_TRUE(result.lines);
    EXPECT_FALSE(result.lines->empty());
    // The lines in the result must be the ones read from the file it names, at most
    // LogCommandLines of them.
    EXPECT_EQ(*result.lines, lastLines(*result.file, LogCommandLines));
    // A click on the button itself still shows the log.
    control->raise(&Orvi::CommandLogFile_Click);
    EXPECT_EQ(shown.started, 1);
}

// The desk with controls that a test runs by hand: each posted task waits in `posted`.
class CommandDeskTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The station's post function only stores the task. As nothing runs it, each accepted
        // command keeps waiting, which lets a test reach the desk's limit.
        desk.add("Alpha_Orvi_1", [this](std::function<void(CommandControl&)> task) {
            posted.push_back(std::move(task));
        });
    }
    // Adds each result in the order of the answers, so a test can tell them apart by index.
    ResultHandler collect() {
        return [this](const CommandResult& result) { results.push_back(result); };
    }

    CommandDesk desk;
    std::vector<std::function<void(CommandControl&)>> posted;
    std::vector<CommandResult> results;
};

TEST_F(CommandDeskTest, RefusalsAnswerAtOnceAndAreReportedOncePerWindow) {
    // The argument true marks the command as retained. It is refused for that alone, although its
    // body is valid, and the answer keeps its id.
    desk.submit("Alpha_Orvi_1", R"({"command":"reset","id":1})", true, collect());
    desk.submit("Alpha_Orvi_1", "not json", false, collect());
    desk.submit("Alpha_Orvi_1", R"({"command":"jump"})", false, collect());
    ASSERT_EQ(results.size(), 3u);
    EXPECT_NE(results[0].error->find("retained"), std::string::npos);
    EXPECT_EQ(results[0].id, 1);
    EXPECT_EQ(results[1].error, "the body is not JSON");
    EXPECT_NE(results[2].error->find("unknown command"), std::string::npos);
    for (const CommandResult& result : results) {
        EXPECT_FALSE(result.ok);
    }
    // Only the first refusal of the window goes to the control to be reported.
    EXPECT_EQ(posted.size(), 1u);
}

TEST_F(CommandDeskTest, UnknownStationIsNotStartedAndAFloodIsBounded) {
    desk.submit("Beta_Orvi_2", R"({"command":"reset"})", false, collect());
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].error, "not started");
    // Two more than may wait: the first MostWaiting are posted and have no answer yet, and the
    // last two are answered as busy. With the refusal for Beta_Orvi_2 that makes three results.
    for (int i = 0; i < CommandDesk::MostWaiting + 2; ++i) {
        desk.submit("Alpha_Orvi_1", R"({"command":"level"})", false, collect());
    }
    EXPECT_EQ(posted.size(), static_cast<std::size_t>(CommandDesk::MostWaiting));
    ASSERT_EQ(results.size(), 3u);
    EXPECT_NE(results[1].error->find("busy"), std::string::npos);
    // Once removed, the station is answered like an unknown one and nothing more is posted to it,
    // though its earlier tasks still lie in posted.
    desk.remove("Alpha_Orvi_1");
    desk.submit("Alpha_Orvi_1", R"({"command":"level"})", false, collect());
    EXPECT_EQ(results.back().error, "not started");
    EXPECT_EQ(posted.size(), static_cast<std::size_t>(CommandDesk::MostWaiting));
}

}  // namespace
}  // namespace mervane::hosting
