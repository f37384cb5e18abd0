// The panel as its users see it: the report table and the machines' report counts, many
// machines within the screen, the language of the panel's own labels, refused input.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include "apps/orvi-panel/Panel.h"
#include "apps/orvi-panel/SimulationPane.h"
#include "base/Failure.h"
#include "log/ErrorReport.h"

namespace mervane::panel {
namespace {

// A panel file of `count` machines M1, M2, ... (or the given designations), in `language`.
QByteArray panelJson(int count, int language = 1031, const QStringList& designations = {}) {
    QByteArray json = "{\"language\": " + QByteArray::number(language) + ", \"machines\": [";
    // Machines count from 1 but `designations` from 0, so machine i takes entry i - 1 and falls
    // back to M<i> once the list runs out: panelJson(60, 1031, {x}) names machine 1 x and the rest
    // M2 to M60.
    for (int i = 1; i <= count; ++i) {
        const QString designation =
            i <= designations.size() ? designations[i - 1] : QStringLiteral("M%1").arg(i);
        // The designation goes into the JSON unescaped, so a test must not pass one with a quote
        // or a backslash. Every machine gets a title in both 1031 and 1033, which keeps the
        // language switch usable.
        json += (i > 1 ? "," : "") + QByteArray("{\"number\": ") + QByteArray::number(i) +
                ", \"currentMachine\": " + QByteArray::number(i) + ", \"designation\": \"" +
                designation.toUtf8() +
                "\", \"title\": {\"1031\": \"Maschine\", \"1033\": " + "\"Machine\"}}";
    }
    return json + "]}";
}

// Builds panels from JSON text and reads the report table back as strings. Each test owns its
// panel as a local, so the panel is gone before the fixture's folder is removed.
class PanelViewTest : public ::testing::Test {
  protected:
    // Writes `json` to a file, loads it as a plant and builds the panel without starting it. A
    // Failure thrown on the way passes through to the caller, which the refusal test relies on.
    // The check on open is an EXPECT because gtest's ASSERT macros need a function returning void.
    std::unique_ptr<Panel> makePanel(const QByteArray& json,
                                     const QString& textsFile = MERVANE_SHIPPED_TEXTS) {
        QFile file(folder.filePath("panel.json"));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(json);
        // loadPlant opens the file by its name, so the buffered content has to be on disk before
        // that call.
        file.close();
        PanelOptions options;
        options.textsFile = textsFile;
        options.libraryFolder = folder.path();
        return std::make_unique<Panel>(plant::loadPlant(file.fileName().toStdString()), options);
    }
    // Sends a report through the free function ErrMessage, with no panel passed in; the test makes
    // its panel first and then finds the report in that window. The number at the end of the
    // origin's text ties it to a station: 2 shows up as M2_Orvi_2.
    static void report(int machine, const char* description) {
        const ReportOrigin origin{"Data Interface - Orvi " + std::to_string(machine), true, 33023};
        ErrMessage(1000, description, "sim", "Orvi.Timer_Timer", origin);
    }
    // Reads the view's own model, so the cells are the rows left after filtering, from top to
    // bottom, as displayed.
    static QStringList column(QTableView& table, int column) {
        QStringList cells;
        for (int row = 0; row < table.model()->rowCount(); ++row) {
            cells << table.model()->index(row, column).data().toString();
        }
        return cells;
    }

    QTemporaryDir folder;
};

TEST_F(PanelViewTest, ReportTableFoldsAndEachMachineCountsAndFiltersItsReports) {
    const auto panel = makePanel(panelJson(3));
    PanelWindow& window = panel->window();
    window.show();
    report(2, "injected failure");
    report(2, "injected failure");
    // Machine 1 reports between two equal reports of machine 2, so folding has to join reports
    // that are not neighbours: four reports give two rows, with the counts 3 and 1.
    report(1, "other failure");
    report(2, "injected failure");
    QTableView& table = window.reportTable();
    EXPECT_EQ(column(table, qt::ErrorReportList::Station), (QStringList{"M2_Orvi_2", "M1_Orvi_1"}));
    EXPECT_EQ(column(table, qt::ErrorReportList::Count), (QStringList{"3", "1"}));
    // The third argument of ErrMessage, "sim", appears in parentheses behind the description.
    EXPECT_EQ(column(table, qt::ErrorReportList::Description),
              (QStringList{"injected failure (sim)", "other failure (sim)"}));
    EXPECT_EQ(column(table, qt::ErrorReportList::Procedure),
              (QStringList{"Orvi.Timer_Timer", "Orvi.Timer_Timer"}));
    EXPECT_EQ(table.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    // The index counts from 0, so reportCount(1) belongs to machine 2. It shows the reports, not
    // the folded rows: 3, although the table has one row for them.
    EXPECT_EQ(window.reportCount(0).text(), "1");
    EXPECT_EQ(window.reportCount(1).text(), "3");
    EXPECT_EQ(window.reportCount(2).text(), "0");

    QTest::mouseClick(&window.reportCount(1), Qt::LeftButton);
    EXPECT_EQ(window.shownStation(), "M2_Orvi_2");
    EXPECT_EQ(column(table, qt::ErrorReportList::Station), QStringList{"M2_Orvi_2"});
    QTest::mouseClick(&window.reportCount(1), Qt::LeftButton);  // again: every machine
    EXPECT_EQ(table.model()->rowCount(), 2);

    QTest::mouseClick(&window.reportCount(0), Qt::LeftButton);
    EXPECT_EQ(table.model()->rowCount(), 1);
    auto* showAll = window.findChild<QPushButton*>(QStringLiteral("showAllReports"));
    QTest::mouseClick(showAll, Qt::LeftButton);
    EXPECT_EQ(table.model()->rowCount(), 2);
    // Showing all reports must also release the machine's button, or it would look pressed with no
    // filter in force.
    EXPECT_FALSE(window.reportCount(0).isChecked());

    auto* clear = window.findChild<QPushButton*>(QStringLiteral("clearReports"));
    QTest::mouseClick(clear, Qt::LeftButton);
    EXPECT_EQ(table.model()->rowCount(), 0);
    EXPECT_EQ(window.reportCount(1).text(), "0");
    // Clearing sets the counts back but does not stop the counting: the next report of machine 1
    // gives 1, not 2.
    report(1, "after the clear");
    EXPECT_EQ(window.reportCount(0).text(), "1");
}

// With many machines the window stays within the screen: the machines' list scrolls, and the
// simulation pane and the reports stay in reach. A long designation neither widens the window
// nor the simulation pane (240 characters: about the longest whose log file name a file
// system takes).
TEST_F(PanelViewTest, ManyMachinesScrollWithinTheScreen) {
    const QString longDesignation(240, QLatin1Char('L'));
    const auto panel = makePanel(panelJson(60, 1031, {longDesignation}));
    PanelWindow& window = panel->window();
    window.show();
    // The sizes checked below are meaningful only once the window system has shown the window and
    // the layout has run.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QSize screen = window.screen()->availableSize();
    EXPECT_LE(window.height(), screen.height());
    EXPECT_LE(window.width(), screen.width());
    // A scroll bar's maximum above 0 means the content is taller than the viewport, so the list
    // really scrolls instead of stretching the window.
    EXPECT_GT(window.machineList().verticalScrollBar()->maximum(), 0);
    for (const char* part : {"simulation", "errorReportsBox"}) {
        auto* box = window.findChild<QGroupBox*>(QString::fromUtf8(part));
        ASSERT_NE(box, nullptr) << part;
        EXPECT_TRUE(box->isVisible()) << part;
        // The box's position is relative to its parent, so it is mapped to window coordinates
        // before the whole rectangle is compared with the window's.
        const QRect inWindow(box->mapTo(&window, QPoint(0, 0)), box->size());
        EXPECT_TRUE(window.rect().contains(inWindow)) << part;
        // isVisible stays true for a box squeezed to a few pixels, hence the separate check of the
        // height.
        EXPECT_GT(box->height(), 50) << part;
    }
    EXPECT_GT(window.reportTable().height(), 50);

    // The label is found by its tooltip, which keeps the full station identifier, since its text
    // is shortened.
    const QString station = longDesignation + QStringLiteral("_Orvi_1");
    QLabel* stationLabel = nullptr;
    for (QLabel* label : window.findChildren<QLabel*>()) {
        if (label->toolTip() == station) {
            stationLabel = label;
        }
    }
    ASSERT_NE(stationLabel, nullptr);
    EXPECT_LE(stationLabel->fontMetrics().horizontalAdvance(stationLabel->text()),
              SimulationPane::StationWidth);
    // 0x2026 is the ellipsis character: the text fits because it was elided, not because it was
    // cut off at the edge.
    EXPECT_TRUE(stationLabel->text().contains(QChar(0x2026)));
}

// The panel's own labels come from the text database and follow the language switch.
TEST_F(PanelViewTest, PanelLabelsFollowTheLanguage) {
    const auto panel = makePanel(panelJson(2));
    PanelWindow& window = panel->window();
    // Looks up every widget's text anew at each call, so the same lambda serves before and after
    // the switch. Its order is that of the expected lists.
    const auto texts = [&] {
        QStringList shown{window.windowTitle()};
        for (const char* part : {"simulation", "errorReportsBox"}) {
            shown << window.findChild<QGroupBox*>(QString::fromUtf8(part))->title();
        }
        shown << window.findChildren<QCheckBox*>(QStringLiteral("serverReadsFail")).front()->text();
        shown
            << window.findChildren<QComboBox*>(QStringLiteral("statusAnswer")).front()->itemText(0);
        shown << window.reportTable().model()->headerData(4, Qt::Horizontal).toString();
        shown << window.findChild<QPushButton*>(QStringLiteral("clearReports"))->text();
        return shown;
    };
    EXPECT_EQ(texts(),
              (QStringList{"Mervane Bedienpanel", "Simulation", "Fehlermeldungen",
                           "Server-Lesen scheitert", "1 bereit", "Beschreibung", "Leeren"}));
    auto* languages = window.findChild<QComboBox*>(QStringLiteral("languageSwitch"));
    // The entry is found by the language number stored as its data, so the test depends neither on
    // the order nor on the wording of the entries.
    languages->setCurrentIndex(languages->findData(1033));
    EXPECT_EQ(texts(), (QStringList{"Mervane operator panel", "Simulation", "Error reports",
                                    "server reads fail", "1 ready", "Description", "Clear"}));
}

// A machine without a title shows its station identifier as its title, in each language.
TEST_F(PanelViewTest, MachineWithoutTitleShowsItsStation) {
    const auto panel = makePanel(
        "{\"machines\": [{\"number\": 4, \"currentMachine\": 4, \"designation\": \"Kiln\"}]}");
    panel->start();
    qt::OrviWidget& control = *panel->controls().front();
    EXPECT_TRUE(control.children().überschrift->text().contains(QStringLiteral("Kiln_Orvi_4")))
        << control.children().überschrift->text().toStdString();
    // Sets the language on the panel directly, without the combo box, and the fallback title has
    // to survive the change.
    panel->language().setCurrent(1033);
    EXPECT_TRUE(control.children().überschrift->text().contains(QStringLiteral("Kiln_Orvi_4")))
        << control.children().überschrift->text().toStdString();
}

// A panel whose language, or a title's language, has no texts is refused, naming the field.
TEST_F(PanelViewTest, RefusesALanguageWithoutTexts) {
    // Each case has a single fault. In the second, machine 1 has no title and the panel names no
    // language, so only the 1036 of machine 2 can be the cause, and the message has to name that
    // machine.
    const struct {
        QByteArray json;
        const char* message;
    } cases[] = {
        {panelJson(1, 9999), "the panel's \"language\" is the language 9999, which has no texts"},
        {"{\"machines\": [{\"number\": 1, \"currentMachine\": 1, \"designation\": \"A\"},"
         " {\"number\": 2, \"currentMachine\": 2, \"designation\": \"Beta\","
         " \"title\": {\"1036\": \"Presse\"}}]}",
         "a \"title\" of the machine 2 (Beta) is the language 1036, which has no texts"},
    };
    for (const auto& c : cases) {
        try {
            makePanel(c.json);
            // Reached only when makePanel returned, meaning the input was accepted. An exception
            // of another type is not caught here and fails the test through gtest.
            ADD_FAILURE() << "accepted: " << c.message;
        } catch (const Failure& failure) {
            EXPECT_NE(failure.description().find(c.message), std::string::npos)
                << failure.description();
            // The message must also list the languages that do have texts, so that the reader of
            // the refusal knows the valid choices.
            EXPECT_NE(failure.description().find("(it has 1031, 1033)"), std::string::npos)
                << failure.description();
        }
    }
}

}  // namespace
}  // namespace mervane::panel
