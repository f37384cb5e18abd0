/*
 * Drives LogViewWindow on a real file in a temporary folder and checks the rows, status text,
 * colours, filters and scroll position that result. A test changes the file with append or
 * replace, calls poll() on the window's follower, then reads the filtered rows through shown().
 * The window gets a period of 60000, so a change comes in at the poll a test asks for and not at a
 * moment of its own. The last test needs neither file nor window and checks how bytes become text.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

#include "apps/orvi-logview/LogViewWindow.h"

namespace mervane::logview {
namespace {

// A log file in a temporary folder, written as the control writes it: whole lines ended by
// CR LF, appended, or replaced in one rename as the reduction does.
class LogViewTest : public ::testing::Test {
  protected:
    // Append mode creates a missing file, which the tests that start without one or delete it rely
    // on. The file is closed when the function returns, so the bytes are on disk before the next
    // poll.
    void append(const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write(bytes);
    }
    void replace(const QByteArray& bytes) {
        const QString temporary = path + QStringLiteral(".tmp");
        QFile file(temporary);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        // QFile::rename does not overwrite an existing file, so the old one must go first.
        QFile::remove(path);
        ASSERT_TRUE(QFile::rename(temporary, path));
    }
    // Reads the model behind the filters, so a line hidden by a switch or by the text is absent
    // here, while window.lines() still holds it.
    QStringList shown(LogViewWindow& window) {
        QStringList lines;
        for (int row = 0; row < window.shown().rowCount(); ++row) {
            lines << window.shown().index(row, 0).data().toString();
        }
        return lines;
    }

    // Must stand before path, which is built from it, since members are initialised in the order
    // of declaration.
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("Orvi-Alpha_2.log"));
};

TEST_F(LogViewTest, FollowsTheFileAsItGrowsAndWaitsForALineToEnd) {
    append("T; 18:12:2024; 06:00:00; START\r\n");
    LogViewWindow window(path, 60000);  // looks only when told, for a test that never sleeps
    EXPECT_EQ(shown(window), QStringList{"T; 18:12:2024; 06:00:00; START"});
    // The second line is cut inside a word and has no line end yet, so the poll adds just the
    // Reset line and the count is 2, not 3.
    append("S; 18:12:2024; 06:00:01; Reset\r\nE; 18:12:2024; 06:00:02; Übertr");
    window.follower().poll();
    EXPECT_EQ(shown(window).size(), 2);
    append("agung\r\n");
    window.follower().poll();
    EXPECT_EQ(shown(window).back(), "E; 18:12:2024; 06:00:02; Übertragung");
}

// Each case starts from the file the one before it left, so their order matters.
TEST_F(LogViewTest, StartsOverWhenTheFileIsReducedRewrittenOrRemoved) {
    append("T; 18:12:2024; 06:00:00; one\r\nT; 18:12:2024; 06:00:00; two\r\n");
    LogViewWindow window(path, 60000);
    QSignalSpy restarts(&window.follower(), &LogFollower::restarted);
    const struct {
        const char* what;
        std::function<void()> change;
        QStringList lines;
    } cases[] = {
        {"reduced",
         [&] { replace("T; 18.12.2024; 06:00:05; File size reduced\r\n"); },
         {"T; 18.12.2024; 06:00:05; File size reduced"}},
        {"rewritten longer in place",
         [&] {
             // Truncating keeps the same file but swaps its content: 64 bytes now stand where 44
             // stood. A follower that compared sizes alone would take this for 20 appended bytes.
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
             file.write("K; 18:12:2024; 07:00:00; a new log, longer than the one before\r\n");
         },
         {"K; 18:12:2024; 07:00:00; a new log, longer than the one before"}},
        {"removed", [&] { QFile::remove(path); }, {}},
        {"created again",
         [&] { append("E; 18:12:2024; 08:00:00; back\r\n"); },
         {"E; 18:12:2024; 08:00:00; back"}},
    };
    for (const auto& c : cases) {
        const qsizetype before = restarts.size();
        c.change();
        window.follower().poll();
        EXPECT_EQ(shown(window), c.lines) << c.what;
        // Removal already emptied the view and counted as a restart, so a file that appears
        // afterwards is plain growth and adds none.
        EXPECT_EQ(restarts.size(), before + (std::string(c.what) == "created again" ? 0 : 1))
            << c.what;
    }
    EXPECT_TRUE(window.status().text().contains("1 lines")) << window.status().text().toStdString();
}

TEST_F(LogViewTest, ShowsEachKindInItsColourAndFiltersByKindAndText) {
    append(
        "T; 18:12:2024; 06:00:00; START\r\n"
        "S; 18:12:2024; 06:00:01; Reset\r\n"
        "K; 18:12:2024; 06:00:02; Datenaustausch läuft\r\n"
        "E; 18:12:2024; 06:00:03; Keine Verbindung zum Server möglich\r\n"
        "e; 18:12:2024; 06:00:04; lower-case error\r\n"
        "T; 18.12.2024; 06:00:05; File size reduced\r\n"
        "stray text\r\n");
    LogViewWindow window(path, 60000);
    EXPECT_EQ(kindOf("e; x"), LineKind::Error);
    EXPECT_EQ(kindOf("stray text"), LineKind::Other);
    // Rows of the unfiltered model: 3 is the first E line, 0 the START line.
    const QModelIndex error = window.lines().index(3, 0);
    const QModelIndex trace = window.lines().index(0, 0);
    EXPECT_NE(error.data(Qt::ForegroundRole), trace.data(Qt::ForegroundRole));
    EXPECT_TRUE(error.data(Qt::BackgroundRole).isValid()) << "error lines stand out";
    EXPECT_FALSE(trace.data(Qt::BackgroundRole).isValid());

    // Of seven lines, the two T lines and the stray one go, which leaves S, K, E and e.
    window.kindSwitch(LineKind::Trace).setChecked(false);
    window.kindSwitch(LineKind::Other).setChecked(false);
    EXPECT_EQ(shown(window).size(), 4);
    // Typed in capitals to show that the filter ignores case; it works together with the two kinds
    // already switched off.
    QTest::keyClicks(&window.textFilter(), QStringLiteral("VERBINDUNG"));
    EXPECT_EQ(shown(window),
              QStringList{"E; 18:12:2024; 06:00:03; Keine Verbindung zum Server möglich"});
    window.textFilter().clear();
    window.kindSwitch(LineKind::Error).setChecked(false);
    EXPECT_EQ(shown(window), (QStringList{"S; 18:12:2024; 06:00:01; Reset",
                                          "K; 18:12:2024; 06:00:02; Datenaustausch läuft"}));
}

TEST_F(LogViewTest, OpensAtTheEndAndQuitsWithEscape) {
    QByteArray many;
    for (int i = 0; i < 500; ++i) {
        many += "T; 18:12:2024; 06:00:00; line " + QByteArray::number(i) + "\r\n";
    }
    append(many);
    LogViewWindow window(path, 60000);
    window.show();
    // The scroll bar gets its real range once the window is laid out, so its values mean nothing
    // before this.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QScrollBar* bar = window.view().verticalScrollBar();
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
    append("T; 18:12:2024; 06:00:01; one more\r\n");
    window.follower().poll();
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->value(), bar->maximum()) << "at the end, new lines keep the view there";

    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_FALSE(window.isVisible());
}

TEST_F(LogViewTest, SaysWhenTheFileCannotBeRead) {
    LogViewWindow window(path, 60000);
    EXPECT_TRUE(window.status().text().contains("cannot be read (it does not exist)"))
        << window.status().text().toStdString();
    append("T; 18:12:2024; 06:00:00; here\r\n");
    window.follower().poll();
    EXPECT_TRUE(window.status().text().contains("1 lines")) << window.status().text().toStdString();
}

TEST(LogLineText, ReadsUtf8AndFallsBackToLatin1) {
    // The literal is split because a hex escape takes every hex digit that follows, and "e" is
    // one.
    EXPECT_EQ(lineText("Stra\xC3\x9F"
                       "e"),
              QStringLiteral("Straße"));
    // 0xDF opens a two-byte UTF-8 sequence, but "e" cannot continue it, so the bytes are not UTF-8
    // and are read as Latin-1.
    EXPECT_EQ(lineText("Stra\xDF"
                       "e"),
              QStringLiteral("Straße"));
}

}  // namespace
}  // namespace mervane::logview
