/*
 * Runs the whole Panel against its simulated server and PLC in real time, then checks three small
 * helpers on their own: the settings writer, the run length parser and the lamp names. The fixture
 * writes quick settings, builds the panel from the shipped plant, shows it and starts it. Tests
 * then wait for a condition and compare the controls with the variables in the backend. Controls
 * and stations are matched by index, so both lists must keep the same order.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <sstream>

#include "QtWorld.h"
#include "apps/orvi-panel/ChangePrinter.h"
#include "apps/orvi-panel/Panel.h"
#include "apps/orvi-panel/PanelSettings.h"
#include "apps/orvi-panel/RunLength.h"
#include "base/Failure.h"
#include "hosting/simulation/BlockRule.h"

namespace mervane::panel {
namespace {

// Bounds one wait, not a whole test. It has to cover connecting and several rounds of blocks that
// come a second apart.
constexpr int PatienceMilliseconds = 12000;

// The shipped panel in a fresh folder, on a quicker plant: a new block from upstream every
// second, the PLC acknowledging after 0.3 s and offering a block every second; a failed
// exchange is tested again after one second.
class PanelTest : public ::testing::Test {
  protected:
    PanelTest() {
        // Has to be written before the panel starts its controls: the default for both timers is 5
        // seconds, which would slow each connection and each recovery.
        QFile settings(folder.filePath("Mervane.ini"));
        settings.open(QIODevice::WriteOnly);
        settings.write("[General]\nTimerNewConnection=1\nTimerTestConnection=1\n");
        settings.close();
        PanelOptions options;
        options.textsFile = MERVANE_SHIPPED_TEXTS;
        options.libraryFolder = folder.path();
        options.changes = &changes;
        // Counted in ticks of 100 ms: 10 ticks make the second between upstream blocks, 3 the 0.3
        // s until the PLC acknowledges, and 10 the second between PLC blocks.
        options.simulatedTiming = hosting::SimulatedTiming{100, 10, 3, 10};
        panel = std::make_unique<Panel>(plant::loadPlant(MERVANE_SHIPPED_PANEL), options);
        panel->window().show();
        panel->start();
    }

    // Empty when the variable holds no countable block. An empty optional compares less than any
    // number, so the waits below treat it as "not there yet" and the EXPECT_GE checks fail on it.
    std::optional<int> serverCounter(const std::string& name) {
        return hosting::blockCounter(panel->backend().server.value(name));
    }
    // For PLC variables that hold a bare counter; one that holds a whole block is read with
    // blockCounter instead.
    std::optional<int> plcCounter(const std::string& name) {
        return hosting::counterValue(panel->backend().plc.value(name));
    }
    // Asks for both the display and the machine behind it, so a lamp that lags behind the status
    // code does not count as exchanging.
    bool exchanging(qt::OrviWidget* control) {
        return control->children().shapeKomm->FillColor() == colour::Green &&
               control->control().machine().StatusCode == 3;
    }
    bool waitUntil(const std::function<bool()>& condition) {
        return qt::QtWorld::waitUntil(condition, PatienceMilliseconds);
    }

    // The panel writes to changes through a pointer and keeps its files in folder. Members are
    // destroyed in reverse order, so panel must stay last.
    QTemporaryDir folder;
    std::ostringstream changes;
    std::unique_ptr<Panel> panel;
};

TEST_F(PanelTest, EveryMachineReachesTheExchangeAndBlocksMoveBothWays) {
    ASSERT_EQ(panel->controls().size(), 3);
    EXPECT_TRUE(waitUntil([&] {
        for (std::size_t i = 0; i < panel->controls().size(); ++i) {
            const hosting::StationVariables& station = panel->stations()[i];
            // All stations must meet this in the same look. A counter of 2 at toPlc shows that
            // upstream went on after its first block.
            if (!exchanging(panel->controls()[i]) || serverCounter(station.fromPlc) < 1 ||
                serverCounter(station.toPlc) < 2 || plcCounter(station.datazsauf) < 1) {
                return false;
            }
        }
        return true;
    }));
    for (std::size_t i = 0; i < panel->controls().size(); ++i) {
        const hosting::StationVariables& station = panel->stations()[i];
        // The wait tells only that some station fell short; checking each one again under its name
        // shows which station and which value.
        SCOPED_TRACE(station.station);
        EXPECT_TRUE(exchanging(panel->controls()[i]));
        // A PLC block reached the server; a server block reached the PLC, which acknowledged it.
        EXPECT_GE(serverCounter(station.fromPlc), 1);
        EXPECT_GE(hosting::blockCounter(panel->backend().plc.value(station.datazs)), 1);
        EXPECT_GE(plcCounter(station.datazsauf), 1);
        EXPECT_EQ(plcCounter(station.zustand), 3);
        // The printer must have reported this station's lamp as green at some time; the comparison
        // with false means that the text was found.
        EXPECT_EQ(changes.str().find(station.station + " lamp=green komm=") == std::string::npos,
                  false);
    }
    // A change printed before the control knew its station would begin with the blank before
    // "lamp=".
    EXPECT_EQ(changes.str().find("\n lamp="), std::string::npos) << "a line without a station";
    EXPECT_FALSE(panel->window().grab().toImage().isNull());
}

// The simulated plant addresses exactly the variables that the controls build.
TEST_F(PanelTest, PlantUsesTheVariablesOfTheControls) {
    // Nothing is awaited here: the names are complete once start() has returned. If the two sides
    // drifted apart, the plant would serve variables that no control reads.
    for (std::size_t i = 0; i < panel->controls().size(); ++i) {
        const Orvi& control = panel->controls()[i]->control();
        const DataBlock& block = control.dataBlocks()(1);
        const hosting::StationVariables& station = panel->stations()[i];
        EXPECT_EQ(control.interfaceState().StationId, station.station);
        EXPECT_EQ(block.PathToPlc, station.toPlc);
        EXPECT_EQ(block.PathFromPlc, station.fromPlc);
        EXPECT_EQ(block.NameDatazs, station.datazs);
        EXPECT_EQ(block.NameDatazsauf, station.datazsauf);
        EXPECT_EQ(block.NameDatavs, station.datavs);
        EXPECT_EQ(block.NameDatavsauf, station.datavsauf);
        EXPECT_EQ(control.interfaceState().StateVariableName, station.zustand);
    }
}

TEST_F(PanelTest, BrokenStatusAnswerShowsOnTheControlAndHeals) {
    qt::OrviWidget* alpha = panel->controls().front();
    const std::string station = panel->stations().front().station;
    // The fault has to meet a running exchange; set earlier, it would test a failed start instead.
    ASSERT_TRUE(waitUntil([&] { return exchanging(alpha); }));
    panel->backend().server.setErrorStatus(station, std::int32_t{2});
    EXPECT_TRUE(waitUntil([&] {
        // 52 is 50 plus the status 2 that the server now answers.
        return alpha->children().shapeKomm->FillColor() == colour::DarkRed &&
               alpha->control().machine().StatusCode == 52;
    }));
    EXPECT_TRUE(alpha->children().fehlerText->text().contains("#52: Server meldet Status 2"));
    EXPECT_EQ(alpha->children().commandLogFile->BackColor(), colour::Red);
    panel->backend().server.setErrorStatus(station, std::int32_t{1});
    // Nobody presses Reset: the control has to find its way back through its own repeated test of
    // the connection.
    EXPECT_TRUE(waitUntil([&] { return exchanging(alpha); }));
}

TEST_F(PanelTest, IsTheDefaultEnvironmentWhileItExists) {
    EXPECT_EQ(&qt::defaultOrviEnvironment().language, &panel->language());
    EXPECT_EQ(&qt::defaultOrviEnvironment().server, &panel->backend().server);
    panel.reset();
    // The panel's language and server no longer exist, so their addresses cannot be compared any
    // more. The folder belongs to the fixture and still gives a valid path.
    EXPECT_NE(qt::defaultOrviEnvironment().libraryFolder, folder.path().toStdString());
}

TEST_F(PanelTest, LanguageSwitchReachesEveryControl) {
    auto* languages = panel->window().findChild<QComboBox*>(QStringLiteral("languageSwitch"));
    ASSERT_NE(languages, nullptr);
    EXPECT_EQ(languages->currentText(), "1031 Deutsch");
    // Looks the entry up by its language number, so the test does not depend on the order or
    // wording of the list.
    languages->setCurrentIndex(languages->findData(1033));
    EXPECT_EQ(panel->language().current(), 1033);
    const char* titles[] = {"Alpha_Orvi_1 - Press line 1", "Beta_Orvi_2 - Welding cell",
                            "Gamma_Orvi_3 - Paint shop"};
    for (std::size_t i = 0; i < panel->controls().size(); ++i) {
        EXPECT_EQ(panel->controls()[i]->children().überschrift->text(), titles[i]);
        EXPECT_EQ(panel->controls()[i]->children().kommBeschriftung->text(), "Communication:");
    }
}

// Each row of the simulation pane breaks and mends its own station.
TEST_F(PanelTest, SimulationPaneSwitchesTheFaultsOfItsStation) {
    const hosting::StationVariables& beta = panel->stations()[1];
    // The boxes carry the same object name in each row, so the position among those found stands
    // for the station. A row that does not exist gives null, which the caller checks.
    const auto box = [&](const char* name, int row) {
        const auto boxes = panel->window().findChildren<QCheckBox*>(QString::fromUtf8(name));
        return row < boxes.size() ? boxes.at(row) : nullptr;
    };
    sim::FaultPlan& faults = panel->backend().faults;
    // One box can cover several variables: plcUnreachable is tried on a read and on a write of
    // different ones. All targets belong to row 1, Beta.
    const struct {
        const char* text;
        std::string target;
    } switches[] = {{"serverReadsFail", "server.read:" + beta.toPlc},
                    {"serverWritesFail", "server.write:" + beta.fromPlc},
                    {"plcUnreachable", "plc.read:" + beta.datavsauf},
                    {"plcUnreachable", "plc.write:" + beta.zustand}};
    for (const auto& fault : switches) {
        QCheckBox* station = box(fault.text, 1);
        ASSERT_NE(station, nullptr) << fault.text;
        station->setChecked(true);
        EXPECT_TRUE(faults.consume(fault.target)) << fault.target;
        // A fault armed for a single failure would be used up by the first consume, so the second
        // one proves that it lasts.
        EXPECT_TRUE(faults.consume(fault.target)) << fault.target << " fails every time";
        station->setChecked(false);
        EXPECT_FALSE(faults.consume(fault.target)) << fault.target;
    }
    const auto answers = panel->window().findChildren<QComboBox*>(QStringLiteral("statusAnswer"));
    QComboBox* betaAnswer = answers.at(1);
    const auto connection = panel->backend().server.CreateConnection();
    betaAnswer->setCurrentIndex(betaAnswer->findData(3));
    EXPECT_EQ(connection->ErrorStatus(beta.station, Int16(3)).toInt32(), 3);
    // Found by its German caption, which works because the panel starts in German and this test
    // does not switch.
    betaAnswer->setCurrentIndex(betaAnswer->findText(QStringLiteral("keine Antwort")));
    EXPECT_THROW(connection->ErrorStatus(beta.station, Int16(3)), Failure);
}

TEST(PanelSettings, AreWrittenOnlyWhereThereAreNone) {
    QTemporaryDir folder;
    // The folder "sub" does not exist yet, so the writer has to create it as well.
    const QString file = folder.filePath("sub/Mervane.ini");
    ASSERT_TRUE(writeSettingsWhenMissing(folder.filePath("sub")));
    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::ReadWrite));
    const QByteArray content = written.readAll();
    QFile shipped(MERVANE_SHIPPED_SETTINGS);
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    const QByteArray comments = shipped.readLine();
    EXPECT_TRUE(content.startsWith(comments)) << "the commented default settings";
    EXPECT_TRUE(content.contains("TimerNewConnection=5\n")) << content.toStdString();
    EXPECT_TRUE(content.contains("TimerTestConnection=5\n")) << content.toStdString();
    EXPECT_TRUE(content.contains("LogfileSize=100")) << content.toStdString();
    // Shrinking the file also moves the position back from the end to 0, so the new text starts at
    // the front.
    written.resize(0);
    written.write("[General]\nLogfileLevel=3\n");
    written.close();
    // Succeeds here too: settings that already exist are no failure, they are just left as they
    // are.
    ASSERT_TRUE(writeSettingsWhenMissing(folder.filePath("sub")));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), "[General]\nLogfileLevel=3\n");
}

TEST(RunLength, TakesWholeSecondsThatFitTheTimer) {
    // The limit is the largest int, 2147483647: 2147483 seconds give 2147483000 ms and fit, while
    // one second more gives 2147484000 and does not. Zero, negative numbers, fractions, words and
    // empty text give no value either.
    const struct {
        const char* seconds;
        std::optional<int> milliseconds;
    } runs[] = {
        {"1", 1000},
        {"2147483", 2147483000},
        {"2147484", std::nullopt},
        {"3000000", std::nullopt},
        {"0", std::nullopt},
        {"-5", std::nullopt},
        {"1.5", std::nullopt},
        {"ten", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& run : runs) {
        EXPECT_EQ(runMilliseconds(QString::fromUtf8(run.seconds)), run.milliseconds) << run.seconds;
    }
}

TEST(ChangePrinter, NamesTheLampColours) {
    // A colour without a name is printed as hex with its lowest byte first, so 0x123456 becomes
    // 56, 34, 12.
    const struct {
        Colour colour;
        const char* name;
    } lamps[] = {{colour::Black, "black"},
                 {colour::Green, "green"},
                 {colour::Yellow, "yellow"},
                 {colour::DarkRed, "red"},
                 {0x123456, "#563412"}};
    for (const auto& lamp : lamps) {
        EXPECT_EQ(lampName(lamp.colour), lamp.name);
    }
}

}  // namespace
}  // namespace mervane::panel
