/*
 * Checks the parts a Qt host supplies around the control: colour and twip conversion, the process
 * that shows a log file, and the table of error reports. The viewer tests put ordinary commands
 * such as touch, sleep and sh in the place of the viewer through MERVANE_LOG_VIEWER. Tests of
 * reporting install a list as the process-wide error component, cause a report, then install an
 * empty component before they look at the rows. The others add reports to the list directly.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <sstream>

#include "QtWorld.h"
#include "log/ErrorReport.h"
#include "qt/ColourConversion.h"
#include "qt/Twips.h"

namespace mervane::qt {
namespace {

// The lowest byte is red, so 0x123456 has red 0x56, green 0x34 and blue 0x12. That row has three
// different bytes and would show any swap, which the greys and black cannot. Both directions are
// checked.
TEST(ColourConversion, ReadsTheRedGreenBlueBytesFromLowToHigh) {
    const struct {
        Colour stored;
        QColor shown;
    } colours[] = {
        {colour::Black, QColor(0, 0, 0)},        {colour::Green, QColor(0, 0x80, 0)},
        {colour::Yellow, QColor(0xFF, 0xFF, 0)}, {colour::DarkRed, QColor(0xC0, 0, 0)},
        {colour::Red, QColor(0xFF, 0, 0)},       {colour::Grey, QColor(0xC0, 0xC0, 0xC0)},
        {0x123456, QColor(0x56, 0x34, 0x12)},
    };
    for (const auto& c : colours) {
        EXPECT_EQ(toQColor(c.stored), c.shown) << c.stored;
        EXPECT_EQ(toColour(c.shown), c.stored) << c.stored;
    }
}

// An inch has 1440 twips: 11235 * 96 / 1440 = 749. Pixels are rounded to the nearest whole number,
// so 7 twips (0.47 pixels) give 0 and 8 twips (0.53) give 1. The way back stays a floating-point
// number.
TEST(Twips, ConvertWithTheLogicalDotsPerInch) {
    EXPECT_EQ(twipsToPixels(11235, 96), 749);
    EXPECT_EQ(twipsToPixels(1140, 96), 76);
    EXPECT_EQ(twipsToPixels(1140, 120), 95);
    EXPECT_EQ(twipsToPixels(7, 96), 0);
    EXPECT_EQ(twipsToPixels(8, 96), 1);
    EXPECT_DOUBLE_EQ(pixelsToTwips(76, 96), 1140);
    EXPECT_DOUBLE_EQ(pixelsToTwips(95, 120), 1140);
}

TEST(ProcessLogViewer, HandsEachArgumentOverAsItIsWithoutAShell) {
    QTemporaryDir folder;
    // A shell would split this name at the space and try to run $(x). The file turns up under
    // exactly this name only if touch got it as one untouched argument.
    const QString file = folder.filePath("Orvi-Alpha 2 $(x).log");
    const ScopedEnvironment program("MERVANE_LOG_VIEWER", "touch");
    ProcessLogViewer viewer;
    const auto started = viewer.Start({file.toStdString()});
    ASSERT_NE(started, nullptr);
    // The file is created by another process, so it can be looked for only after that has ended.
    ASSERT_TRUE(started->WaitForExit(10000));
    EXPECT_TRUE(QFileInfo::exists(file));
}

TEST(ProcessLogViewer, WaitsInStepsUntilTheViewerEnds) {
    const ScopedEnvironment program("MERVANE_LOG_VIEWER", "sleep");
    ProcessLogViewer viewer;
    const auto started = viewer.Start({"0.5"});
    ASSERT_NE(started, nullptr);
    // The viewer sleeps for half a second, so a wait of 10 ms must come back with false rather
    // than block until the end.
    EXPECT_FALSE(started->WaitForExit(10));
    int waits = 1;
    // Each false adds one to the count. The limit of 100 steps of 100 ms stops the test after
    // about 10 seconds if the viewer never ends.
    while (waits < 100 && !started->WaitForExit(100)) {
        ++waits;
    }
    EXPECT_GT(waits, 1);
    EXPECT_LT(waits, 100) << "the viewer did not end";
}

// A viewer left open does not hold the end of the run: the wait for it ends once the
// application is asked to quit, and the viewer goes on by itself (here it writes a file after
// the wait has ended and the started viewer is gone).
TEST(ProcessLogViewer, WaitEndsWhenTheApplicationIsAskedToQuit) {
    QTemporaryDir folder;
    const QString file = folder.filePath("written later");
    const ScopedEnvironment program("MERVANE_LOG_VIEWER", "sh");
    ProcessLogViewer viewer;
    // With sh -c, the first argument after the script becomes $0. Passing the path that way, in
    // quotes, keeps its space from splitting it.
    auto started = viewer.Start({"-c", "sleep 0.5 && touch \"$0\"", file.toStdString()});
    ASSERT_NE(started, nullptr);
    bool endedBeforeTheViewer = false;
    // The wait has to run inside the event loop, because the quit it reacts to is given to a
    // running application.
    QTimer::singleShot(0, [&] {
        while (!started->WaitForExit(50)) {
            // Lets the quit timer fire although this handler has not returned yet.
            QCoreApplication::processEvents();
        }
        // The quit comes after 100 ms and the file after 500 ms, so a missing file shows that the
        // wait ended while the viewer was still running.
        endedBeforeTheViewer = !QFileInfo::exists(file);
    });
    QTimer::singleShot(100, &QCoreApplication::quit);
    QCoreApplication::exec();
    EXPECT_TRUE(endedBeforeTheViewer);
}

// A viewer that cannot start, or that ends with a failure, is reported with the program's name,
// the file and the reason; what it printed goes into the report, not onto the terminal.
TEST(ProcessLogViewer, ReportsAViewerThatCannotStartOrFails) {
    // The first program does not exist, so Start gives back null. The second starts, prints to
    // both outputs and ends with status 3, so its report can come only once it has ended.
    const struct {
        const char* program;
        std::vector<std::string> arguments;
        bool starts;
        const char* report;
    } cases[] = {
        {"/nonexistent/viewer",
         {"/logs/Orvi-Alpha_2.log"},
         false,
         "error 1100 (orvi-logview) the log viewer /nonexistent/viewer cannot be started for "
         "/logs/Orvi-Alpha_2.log: "},
        {"sh",
         {"-c", "echo noise; echo 'xdg-open: no method available' >&2; exit 3"},
         true,
         "error 75 (orvi-logview) the log viewer sh failed for -c "},
    };
    for (const auto& c : cases) {
        ErrorReportList list;
        installPanelErrorComponent(list);
        const ScopedEnvironment program("MERVANE_LOG_VIEWER", c.program);
        ProcessLogViewer viewer;
        const auto started = viewer.Start(c.arguments);
        EXPECT_EQ(started != nullptr, c.starts) << c.program;
        int waits = 0;
        // Skipped when nothing started. Otherwise it waits for at most about 10 seconds, and the
        // failure is reported by the time the loop is done.
        while (started && !started->WaitForExit(100) && ++waits < 100) {
        }
        // Disconnects the list from the process-wide reporting before it goes out of scope at the
        // end of this pass.
        ErrorReporting::process().install({});
        ASSERT_EQ(list.rowCount(), 1) << c.program;
        const QString report = list.report(0).line();
        EXPECT_TRUE(report.contains(QString::fromUtf8(c.report))) << report.toStdString();
        EXPECT_TRUE(report.endsWith(QString::fromUtf8(ProcessLogViewer::ProcedureName)))
            << report.toStdString();
        if (c.starts) {
            EXPECT_TRUE(report.contains("it ended with status 3: xdg-open: no method available"))
                << report.toStdString();
            // The script itself contains the word "noise" and is quoted earlier in the report as
            // an argument, so only the text after "it ended" is searched. What went to standard
            // output must not be there, while the error output must.
            EXPECT_FALSE(report.section(QStringLiteral("it ended"), 1).contains("noise"))
                << report.toStdString();
        }
    }
}

TEST(ProcessLogViewer, AViewerThatEndsWellIsNoReport) {
    ErrorReportList list;
    installPanelErrorComponent(list);
    const ScopedEnvironment program("MERVANE_LOG_VIEWER", "true");
    ProcessLogViewer viewer;
    const auto started = viewer.Start({"file.log"});
    ASSERT_NE(started, nullptr);
    ASSERT_TRUE(started->WaitForExit(10000));
    ErrorReporting::process().install({});
    EXPECT_EQ(list.rowCount(), 0);
}

// The panel's own viewer lies beside the programs of the build; xdg-open is one setting away.
TEST(ProcessLogViewer, OpensWithItsOwnViewerUnlessTold) {
    // An empty setting counts as none, so the panel's own viewer is chosen.
    const ScopedEnvironment unset("MERVANE_LOG_VIEWER", "");
    const QFileInfo own(ProcessLogViewer::program());
    EXPECT_EQ(own.fileName(), "orvi-logview");
    EXPECT_TRUE(own.isExecutable()) << own.filePath().toStdString();
    const ScopedEnvironment desktop("MERVANE_LOG_VIEWER", "xdg-open");
    EXPECT_EQ(ProcessLogViewer::program(), "xdg-open");
}

TEST(ErrorReports, ReachThePanelTableWithTheFailureAndTheReportText) {
    ErrorReportList list;
    // The report itself carries only "Orvi 2"; the table finds the station's name through the
    // number 2 given here.
    list.setStations({{2, QStringLiteral("Alpha_Orvi_2")}});
    installPanelErrorComponent(list);
    // The three values appear in the report text as its U, B and F parts, followed by the
    // procedure. The table splits this up into cells, and the tooltip of the description keeps the
    // raw text.
    const ReportOrigin origin{"Data Interface - Orvi 2", true, 33023};
    ErrMessage(1000, "injected failure", "sim", "Orvi.Timer_Timer.StatusAuswerten", origin);
    ErrorReporting::process().install({});
    ASSERT_EQ(list.rowCount(), 1);
    EXPECT_TRUE(list.report(0).line().endsWith(
        "error 1000 (sim) injected failure ###U:Data Interface - Orvi 2### ###B:true### "
        "###F:33023###Orvi.Timer_Timer.StatusAuswerten"))
        << list.report(0).line().toStdString();
    const auto cell = [&](int column) { return list.index(0, column).data().toString(); };
    EXPECT_EQ(cell(ErrorReportList::Station), "Alpha_Orvi_2");
    EXPECT_EQ(cell(ErrorReportList::Number), "1000");
    EXPECT_EQ(cell(ErrorReportList::Description), "injected failure (sim)");
    EXPECT_EQ(cell(ErrorReportList::Procedure), "Orvi.Timer_Timer.StatusAuswerten");
    EXPECT_EQ(cell(ErrorReportList::Count), "1");
    EXPECT_TRUE(list.index(0, ErrorReportList::Description)
                    .data(Qt::ToolTipRole)
                    .toString()
                    .contains("###U:Data Interface - Orvi 2###"));
}

// Default stream formatting keeps six significant digits and would turn 1234567 into 1.23457e+06.
// Whole numbers must appear with all their digits, negative ones too, and fractions must stay.
TEST(ErrorReports, ShowWholeNumbersInFull) {
    const struct {
        double number;
        const char* shown;
    } numbers[] = {
        {1000, "1000"}, {1234567, "1234567"}, {-2147221504, "-2147221504"}, {1.5, "1.5"}};
    ErrorReportList list;
    installPanelErrorComponent(list);
    for (const auto& number : numbers) {
        ErrMessage(number.number, "failure", "sim", "Orvi.Init", {});
    }
    ErrorReporting::process().install({});
    ASSERT_EQ(list.rowCount(), std::ssize(numbers));
    for (std::size_t i = 0; i < std::size(numbers); ++i) {
        // The numbers differ, so each has a row of its own; with four rows, the first number
        // reported stands in row 3.
        const int row = list.rowCount() - 1 - static_cast<int>(i);  // newest first
        EXPECT_EQ(list.index(row, ErrorReportList::Number).data().toString(), numbers[i].shown);
    }
}

// Two calls with the same arguments make reports that count as identical. The machine number goes
// into the origin text, from which the list derives the station.
ErrorReport reportOf(const QString& description, int machine = 1) {
    ErrorReport report =
        errorReport(1000, description.toStdString(), "sim",
                    reportText({"Data Interface - Orvi " + std::to_string(machine), true, 33023},
                               "Orvi.Timer_Timer"));
    return report;
}

// Identical reports fold into one row that moves to the top with its count and last time;
// others stay rows of their own; a clear empties the table and the stations' counts.
TEST(ErrorReports, FoldIdenticalReportsNewestFirst) {
    ErrorReportList list;
    list.setStations({{1, QStringLiteral("Alpha_Orvi_1")}, {2, QStringLiteral("Beta_Orvi_2")}});
    list.add(reportOf("a", 1));
    list.add(reportOf("b", 2));
    list.add(reportOf("a", 1));
    list.add(reportOf("a", 1));
    // Four reports, two rows: "a" came three times and "b" once. The station counts below add up
    // reports, not rows, so Alpha_Orvi_1 has 3.
    ASSERT_EQ(list.rowCount(), 2);
    EXPECT_EQ(list.report(0).description, "a");
    EXPECT_EQ(list.count(0), 3);
    EXPECT_EQ(list.report(1).description, "b");
    EXPECT_EQ(list.count(1), 1);
    EXPECT_TRUE(list.index(0, 0).data(Qt::ToolTipRole).toString().contains("3 times, first at"));
    EXPECT_EQ(list.countOf("Alpha_Orvi_1"), 3);
    EXPECT_EQ(list.countOf("Beta_Orvi_2"), 1);
    list.add(reportOf("b", 2));
    EXPECT_EQ(list.report(0).description, "b") << "a report that comes again goes to the top";
    list.clear();
    EXPECT_EQ(list.rowCount(), 0);
    EXPECT_EQ(list.countOf("Alpha_Orvi_1"), 0);
}

TEST(ErrorReports, KeepOnlyTheLatestRows) {
    ErrorReportList list;
    // Every description is different, so nothing folds and five reports are too many. Those
    // numbered 0 to 4 drop out, which leaves "5" as the oldest, in the last row.
    for (int i = 0; i < ErrorReportList::Capacity + 5; ++i) {
        list.add(reportOf(QString::number(i)));
    }
    ASSERT_EQ(list.rowCount(), ErrorReportList::Capacity);
    EXPECT_EQ(list.report(0).description, QString::number(ErrorReportList::Capacity + 4));
    EXPECT_EQ(list.report(list.rowCount() - 1).description, "5");
}

TEST(ErrorReports, MirrorEachNewRowOnce) {
    ErrorReportList list;
    std::ostringstream mirror;
    list.mirrorTo(&mirror);
    list.add(reportOf("a"));
    list.add(reportOf("a"));
    list.add(reportOf("b"));
    const std::string printed = mirror.str();
    // One line for each new row: the second "a" only raises a count and prints nothing, so three
    // reports give two lines.
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 2) << printed;
}

}  // namespace
}  // namespace mervane::qt
