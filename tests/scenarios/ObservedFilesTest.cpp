// What the runner sees of the files that the control writes.
#include <gtest/gtest.h>

#include <fstream>

#include "ObservedFiles.h"
#include "TemporaryFolder.h"

namespace mervane::script {
namespace {

// Plays the control's part by writing a log file, and lets ObservedFiles report into a trace.
// `trace` is declared before `files`, which is built on it.
class ObservedFilesTest : public ::testing::Test {
  protected:
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the next look.
    void append(const std::string& text) const {
        std::ofstream(log, std::ios::app | std::ios::binary) << text;
    }
    void replace(const std::string& text) const {
        std::ofstream(log, std::ios::trunc | std::ios::binary) << text;
    }
    // The trace lines that one look adds.
    std::vector<std::string> look() {
        const std::size_t before = trace.lines().size();
        files.look();
        return {trace.lines().begin() + static_cast<std::ptrdiff_t>(before), trace.lines().end()};
    }

    TemporaryFolder folder;
    std::string log = folder.path() + "/Orvi-Alpha_2.log";
    Trace trace;
    ObservedFiles files{trace};
};

using Lines = std::vector<std::string>;

TEST_F(ObservedFilesTest, PrintsEachCompleteLineOnce) {
    files.watchLog(log);
    // The log does not exist yet; watching it early is allowed and prints nothing.
    EXPECT_EQ(look(), Lines{});
    // The last piece has no line end, so it is held back until the rest arrives. The blanks before
    // the line ends must survive in the trace.
    append("T; 18:12:2024; 06:00:00; \r\nT; 18:12:2024; 06:00:00; x  \r\nS; part");
    EXPECT_EQ(look(), (Lines{"log Orvi-Alpha_2.log T; 18:12:2024; 06:00:00; ",
                             "log Orvi-Alpha_2.log T; 18:12:2024; 06:00:00; x  "}));
    EXPECT_EQ(look(), Lines{});
    append("ial\r\n");
    EXPECT_EQ(look(), Lines{"log Orvi-Alpha_2.log S; partial"});
}

TEST_F(ObservedFilesTest, ShowsARewrittenLogWithItsWholeContent) {
    files.watchLog(log);
    append("T; a\r\nT; b\r\n");
    look();
    // The new content is longer than the old, 18 bytes against 12, so growth alone does not prove
    // that lines were appended. The unchanged second line is printed again because the whole file
    // counts as new.
    replace("T; reduced\r\nT; b\r\n");
    EXPECT_EQ(look(), (Lines{"log Orvi-Alpha_2.log rewritten", "log Orvi-Alpha_2.log T; reduced",
                             "log Orvi-Alpha_2.log T; b"}));
}

}  // namespace
}  // namespace mervane::script
