#include "log/LogFile.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>
#include <functional>

#include "RecordingErrorComponent.h"
#include "SiteElements.h"
#include "TemporaryFolder.h"
#include "base/FileContent.h"
#include "log/ErrorReport.h"

namespace mervane {
namespace {

namespace fs = std::filesystem;

// What every line written at the fixture's time starts with after its kind.
constexpr const char* Stamp = "; 18:12:2024; 06:00:01; ";
constexpr const char* ReductionLine = "T; 18.12.2024; 06:00:01; File size reduced\r\n";

// Lines of 100 bytes, the last one taking up the rest, each ended by CR LF and filled with its own
// letter: `bytes` long in all (at least 2).
std::string filler(std::size_t bytes) {
    std::string text;
    for (char letter = 'a'; bytes > 0; letter = letter == 'z' ? 'a' : letter + 1) {
        const std::size_t length = bytes >= 200 ? 100 : bytes;
        text.append(length - 2, letter).append("\r\n");
        bytes -= length;
    }
    return text;
}

class LogFileTest : public ::testing::Test {
  protected:
    LogFileTest() {
        state.TimeSource = &clock;
        state.LogFileName = folder.path() + "/Orvi-Alpha_2.log";
        state.LogfileSize = 100;
        state.LogfileLevel = Int16(0);
        state.LogButton = &button;
    }

    std::string log() const { return readFileContent(state.LogFileName).value_or("<missing>"); }
    void prefill(const std::string& content) {
        ASSERT_TRUE(replaceFileContent(state.LogFileName, content));
    }
    static std::string line(const std::string& kind, const std::string& text) {
        return kind + Stamp + text + "\r\n";
    }

    script::TemporaryFolder folder;
    FixedClock clock{DateTime::fromCalendar({2024, 12, 18, 6, 0, 1})};
    script::Trace trace;
    script::ScriptedButton button{trace, "CommandLogFile", "Log file", true};
    InterfaceState state;
};

// A disk that fills up in the middle of a line (here a file size limit in a child process)
// leaves no torn line behind: the next line starts a line of its own.
TEST_F(LogFileTest, ALineWrittenOnlyInPartIsCutOffSoTheNextStartsALine) {
    prefill(line("S", "Before"));
    const auto before = static_cast<rlim_t>(log().size());
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{before + 10, before + 10};
        setrlimit(RLIMIT_FSIZE, &limit);
        SchreibeLog("A line longer than the room left", "S", Int16(0), state);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(log(), line("S", "Before"));
    SchreibeLog("After", "S", Int16(0), state);
    EXPECT_EQ(log(), line("S", "Before") + line("S", "After"));
}

TEST_F(LogFileTest, AppendsOneLinePerCall) {
    SchreibeLog("Reset", "S", Int16(0), state);
    clock.advanceSeconds(3725);
    SchreibeLog("", "T", Int16(0), state);
    EXPECT_EQ(log(), "S; 18:12:2024; 06:00:01; Reset\r\nT; 18:12:2024; 07:02:06; \r\n");
}

TEST_F(LogFileTest, DropsALeadingTimeOfTheText) {
    const struct {
        const char* text;
        const char* logged;
    } cases[] = {
        {"12:34:56 Connected", "Connected"},
        {"12:34:56", ""},
        {"12:34:56x", ""},
        {"ab:cd:efgText", "Text"},
        {"ä2:34:56 Über", "Über"},
        {"ä:xy:zzzz rest", "ä:xy:zzzz rest"},
        {"12:34 56 x", "12:34 56 x"},
        {"1:23:45 x", "1:23:45 x"},
        {"12", "12"},
    };
    for (const auto& c : cases) {
        fs::remove(state.LogFileName);
        SchreibeLog(c.text, "K", Int16(0), state);
        EXPECT_EQ(log(), line("K", c.logged)) << c.text;
    }
}

TEST_F(LogFileTest, WritesOnlyLinesUpToTheLogLevel) {
    const struct {
        int level;
        int logLevel;
        bool written;
    } cases[] = {{0, 0, true}, {1, 0, false}, {1, 1, true}, {2, 1, false},
                 {3, 3, true}, {0, 3, true},  {3, 7, true}, {0, -1, false}};
    for (const auto& c : cases) {
        fs::remove(state.LogFileName);
        state.LogfileLevel = Int16(static_cast<std::int16_t>(c.logLevel));
        SchreibeLog("text", "T", Int16(static_cast<std::int16_t>(c.level)), state);
        EXPECT_EQ(fs::exists(state.LogFileName), c.written) << c.level << " at " << c.logLevel;
    }
}

TEST_F(LogFileTest, AnErrorLineTurnsTheLogButtonRedEvenWhenNotWritten) {
    SchreibeLog("Line", "K", Int16(0), state);
    EXPECT_EQ(button.BackColor(), colour::Grey);

    SchreibeLog("Failure", "E", Int16(1), state);
    EXPECT_EQ(button.BackColor(), colour::Red);
    EXPECT_EQ(log(), line("K", "Line"));

    button.SetBackColor(colour::Grey);
    SchreibeLog("Failure", "e", Int16(0), state);
    EXPECT_EQ(button.BackColor(), colour::Red);
    EXPECT_EQ(log(), line("K", "Line") + line("e", "Failure"));
}

TEST_F(LogFileTest, WritesWithoutAButton) {
    state.LogButton = nullptr;
    SchreibeLog("Failure", "E", Int16(0), state);
    EXPECT_EQ(log(), line("E", "Failure"));
}

TEST_F(LogFileTest, AMissingFolderLosesTheLineAndCreatesNothing) {
    state.LogFileName = folder.path() + "/missing/Orvi-Alpha_2.log";
    SchreibeLog("Failure", "E", Int16(0), state);
    EXPECT_EQ(button.BackColor(), colour::Red);
    EXPECT_FALSE(fs::exists(folder.path() + "/missing"));
}

// A log that cannot be written is reported once per series of lost lines: at the first line
// lost after the start or after a line written, naming the station, the file and the reason.
TEST_F(LogFileTest, TheFirstLostLineOfASeriesIsReported) {
    using Step = std::function<void(const std::string&)>;
    const struct {
        const char* what;
        std::string file;
        Step breakIt;
        Step mendIt;
        const char* reason;
    } cases[] = {
        {"missing folder", folder.path() + "/missing/Orvi-Alpha_2.log",
         [](const std::string& file) { fs::remove_all(fs::path(file).parent_path()); },
         [](const std::string& file) { fs::create_directory(fs::path(file).parent_path()); },
         "No such file or directory"},
        {"log file is a folder", folder.path() + "/Orvi-Beta_3.log",
         [](const std::string& file) {
             fs::remove(file);
             fs::create_directory(file);
         },
         [](const std::string& file) { fs::remove(file); }, "Is a directory"},
    };
    state.StationId = "Alpha_Orvi_2";
    state.ObjectName = "Orvi";
    for (const auto& c : cases) {
        script::Trace reports;
        sim::FaultPlan faults;
        ErrorReporting::process().install(script::recordingComponentFactory(reports, faults));
        state.LogFileName = c.file;
        state.LogWriteFailing = false;  // a fresh control

        c.breakIt(c.file);
        for (int lost = 0; lost < 3; ++lost) {
            SchreibeLog("Lost", "T", Int16(0), state);
        }
        ASSERT_EQ(reports.lines().size(), 1u) << c.what;
        const std::string& report = reports.lines()[0];
        EXPECT_TRUE(report.starts_with("report true 75 Mervane ")) << report;
        for (const std::string& named : {std::string("Alpha_Orvi_2"), c.file, std::string(c.reason),
                                         std::string("Orvi.SchreibeLog")}) {
            EXPECT_NE(report.find(named), std::string::npos) << c.what << ": " << named;
        }

        c.mendIt(c.file);
        SchreibeLog("Written", "T", Int16(0), state);
        EXPECT_EQ(readFileContent(c.file), line("T", "Written")) << c.what;
        EXPECT_EQ(reports.lines().size(), 1u) << c.what;

        c.breakIt(c.file);
        SchreibeLog("Lost again", "T", Int16(0), state);
        SchreibeLog("Lost again", "T", Int16(0), state);
        EXPECT_EQ(reports.lines().size(), 2u) << c.what << ": a new series, one new report";
        c.mendIt(c.file);
        ErrorReporting::process().install(nullptr);
    }
}

// At the default limit of 100 kilobytes the log is reduced once it exceeds 102400 bytes: the
// first 10239 bytes go, and with them the rest of the line in which byte 10240 lies.
struct Boundary {
    std::size_t bytesBefore;  // of the lines before the line "A"
    const char* firstKept;
    friend std::ostream& operator<<(std::ostream& out, const Boundary& b) {
        return out << b.bytesBefore << " bytes before the line A";
    }
};

class ReductionAtDefaultLimit : public LogFileTest,
                                public ::testing::WithParamInterface<Boundary> {};

TEST_P(ReductionAtDefaultLimit, DropsTheLineHoldingByte10240) {
    const std::string newest = line("T", "x");
    std::string content = filler(GetParam().bytesBefore) + "A\r\nB\r\n";
    content += filler(102400 - newest.size() - content.size());
    prefill(content);

    SchreibeLog("x", "T", Int16(0), state);
    ASSERT_EQ(log(), content + newest);  // exactly at the limit: no reduction yet

    SchreibeLog("x", "T", Int16(0), state);
    const std::string kept = content.substr(content.find(GetParam().firstKept));
    EXPECT_EQ(log(), ReductionLine + kept + newest + newest);
}

// With 10240 bytes before it, byte 10240 ends the line before "A"; with 10239, it is the "A".
INSTANTIATE_TEST_SUITE_P(LineBoundaries, ReductionAtDefaultLimit,
                         ::testing::Values(Boundary{10240, "A\r\n"}, Boundary{10239, "B\r\n"}));

TEST_F(LogFileTest, ATinyLimitReducesAgainAfterTheNextLine) {
    state.LogfileSize = 1;  // reductions skip 101 bytes and the rest of that line
    const std::string content = filler(3000);
    prefill(content);
    const std::size_t kept = 200;  // 101 bytes lie in the first two lines of 100

    SchreibeLog("one", "T", Int16(0), state);
    EXPECT_EQ(log(), ReductionLine + content.substr(kept) + line("T", "one"));

    SchreibeLog("two", "T", Int16(0), state);  // 101 bytes: the reduction line and one more
    EXPECT_EQ(log(),
              ReductionLine + content.substr(kept + 100) + line("T", "one") + line("T", "two"));
}

TEST_F(LogFileTest, AReductionEndsEveryKeptLineWithCrLf) {
    state.LogfileSize = 1;
    prefill(filler(200) + "lf\ncr\rcr lf\r\nempty after cr\r\r\nlast");
    ReduziereLog(state);
    EXPECT_EQ(log(),
              std::string(ReductionLine) + "lf\r\ncr\r\ncr lf\r\nempty after cr\r\n\r\nlast\r\n");
}

TEST_F(LogFileTest, AReductionThatCannotWriteKeepsTheLog) {
    state.LogfileSize = 1;
    const std::string content = filler(3000);
    prefill(content);
    fs::create_directory(state.LogFileName + ".tmp");
    ReduziereLog(state);
    EXPECT_EQ(log(), content);
}

TEST_F(LogFileTest, AnUnreadableLogStaysAsItWas) {
    state.LogfileSize = 1;
    fs::create_directory(state.LogFileName);
    const std::string inside = state.LogFileName + "/entry";
    ASSERT_TRUE(replaceFileContent(inside, filler(3000)));
    ReduziereLog(state);
    EXPECT_EQ(readFileContent(inside), filler(3000));
    EXPECT_FALSE(fs::exists(state.LogFileName + ".tmp"));
}

}  // namespace
}  // namespace mervane
