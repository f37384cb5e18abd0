#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include "QtWorld.h"
#include "log/ErrorReport.h"
#include "qt/ColourConversion.h"
#include "qt/Twips.h"

namespace mervane::qt {
namespace {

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
    const QString file = folder.filePath("Orvi-Alpha 2 $(x).log");
    const ScopedEnvironment program("MERVANE_LOG_VIEWER", "touch");
    ProcessLogViewer viewer;
    const auto started = viewer.Start({file.toStdString()});
    ASSERT_NE(started, nullptr);
    ASSERT_TRUE(started->WaitForExit(10000));
    EXPECT_TRUE(QFileInfo::exists(file));
}

TEST(ProcessLogViewer, WaitsInStepsUntilTheViewerEnds) {
    const ScopedEnvironment program("MERVANE_LOG_VIEWER", "sleep");
    ProcessLogViewer viewer;
    const auto started = viewer.Start({"0.5"});
    ASSERT_NE(started, nullptr);
    EXPECT_FALSE(started->WaitForExit(10));
    int waits = 1;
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
    auto started = viewer.Start({"-c", "sleep 0.5 && touch \"$0\"", file.toStdString()});
    ASSERT_NE(started, nullptr);
    bool endedBeforeTheViewer = false;
    QTimer::singleShot(0, [&] {
        while (!started->WaitForExit(50)) {
            QCoreApplication::processEvents();
        }
        endedBeforeTheViewer = !QFileInfo::exists(file);
    });
    QTimer::singleShot(100, &QCoreApplication::quit);
    QCoreApplication::exec();
    EXPECT_TRUE(endedBeforeTheViewer);
}

TEST(ProcessLogViewer, GivesNothingForAProgramThatCannotStart) {
    const ScopedEnvironment program("MERVANE_LOG_VIEWER", "/nonexistent/viewer");
    ProcessLogViewer viewer;
    EXPECT_EQ(viewer.Start({"file.log"}), nullptr);
}

TEST(ProcessLogViewer, OpensWithTheSystemViewerUnlessTold) {
    const ScopedEnvironment program("MERVANE_LOG_VIEWER", "");
    EXPECT_EQ(ProcessLogViewer::program(), "xdg-open");
}

TEST(ErrorReports, ReachThePanelListWithTheFailureAndTheReportText) {
    ErrorReportList list;
    installPanelErrorComponent(list);
    const ReportOrigin origin{"Data Interface - Orvi 2", true, 33023};
    ErrMessage(1000, "injected failure", "sim", "Orvi.Timer_Timer.StatusAuswerten", origin);
    ErrorReporting::process().install({});
    ASSERT_EQ(list.reports().size(), 1);
    EXPECT_TRUE(list.reports().front().endsWith(
        "error 1000 (sim) injected failure ###U:Data Interface - Orvi 2### ###B:true### "
        "###F:33023###Orvi.Timer_Timer.StatusAuswerten"))
        << list.reports().front().toStdString();
}

TEST(ErrorReports, ShowWholeNumbersInFull) {
    const struct {
        double number;
        const char* shown;
    } numbers[] = {{1000, "error 1000 "},
                   {1234567, "error 1234567 "},
                   {-2147221504, "error -2147221504 "},
                   {1.5, "error 1.5 "}};
    ErrorReportList list;
    installPanelErrorComponent(list);
    for (const auto& number : numbers) {
        ErrMessage(number.number, "failure", "sim", "Orvi.Init", {});
    }
    ErrorReporting::process().install({});
    ASSERT_EQ(list.reports().size(), std::size(numbers));
    for (std::size_t i = 0; i < std::size(numbers); ++i) {
        EXPECT_TRUE(list.reports()[i].contains(numbers[i].shown))
            << list.reports()[i].toStdString();
    }
}

TEST(ErrorReports, KeepOnlyTheLatestReports) {
    ErrorReportList list;
    for (int i = 0; i < ErrorReportList::Capacity + 5; ++i) {
        list.add(QString::number(i));
    }
    ASSERT_EQ(list.reports().size(), ErrorReportList::Capacity);
    EXPECT_EQ(list.reports().front(), "5");
    EXPECT_EQ(list.reports().back(), QString::number(ErrorReportList::Capacity + 4));
}

}  // namespace
}  // namespace mervane::qt
