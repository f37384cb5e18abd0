// A command's body, its result and the log's last lines, without a control.
#include <gtest/gtest.h>

#include <fstream>

#include "TemporaryFolder.h"
#include "hosting/commands/CommandRequest.h"
#include "hosting/commands/CommandResult.h"
#include "hosting/commands/LogTail.h"

namespace mervane::hosting {
namespace {

struct BodyCase {
    const char* body;
    // Empty: the body is taken.
    const char* error;
    // The command's name as far as it was read. A refused body can have one too, as "jump" does;
    // it is empty when the key is missing or holds no text.
    const char* command;
    // The id written as JSON, so a text keeps its quotes, and a missing or refused id is null.
    const char* id;
};

// GoogleTest finds this by argument lookup and shows a failing case by its body instead of the
// bytes of the struct.
void PrintTo(const BodyCase& given, std::ostream* out) {
    *out << given.body;
}

// The parameterised tests are registered under Bodies/CommandBody, so the plain test of the suite
// CommandBody further down does not clash with this fixture.
class CommandBody : public ::testing::TestWithParam<BodyCase> {};

TEST_P(CommandBody, IsTakenOrRefusedNamingWhatIsWrong) {
    const BodyCase& given = GetParam();
    const ParsedCommand parsed = parseCommand(given.body);
    // An empty error would be found in any message, so the bodies that are taken need a branch of
    // their own. For the others a part of the message is enough, which leaves the rest of the
    // wording free.
    if (std::string(given.error).empty()) {
        ASSERT_TRUE(parsed.request) << parsed.error;
    } else {
        EXPECT_FALSE(parsed.request);
        EXPECT_NE(parsed.error.find(given.error), std::string::npos) << parsed.error;
    }
    // Checked for refused bodies as well, since a refusal is answered with the command and id that
    // could be read.
    EXPECT_EQ(parsed.command, given.command);
    EXPECT_EQ(parsed.id.dump(), given.id);
}

// The rows also fix the order of the checks. A bad id leaves the command empty although "reset"
// stands in the body, so the id is read first; an unknown key or a bad level is found after both,
// and the command is kept. A level of 1.5 or "2" is refused with the same message as 4, as only
// whole numbers from 0 to 3 count.
INSTANTIATE_TEST_SUITE_P(
    Bodies, CommandBody,
    ::testing::Values(
        BodyCase{R"({"command":"reset"})", "", "reset", "null"},
        BodyCase{R"({"command":"logFile","id":"a-1"})", "", "logFile", "\"a-1\""},
        BodyCase{R"({"command":"level","level":3,"id":12})", "", "level", "12"},
        BodyCase{R"({"command":"level","level":0})", "", "level", "null"},
        BodyCase{"", "not JSON", "", "null"}, BodyCase{"{\"command\":", "not JSON", "", "null"},
        BodyCase{"[\"reset\"]", "not a JSON object", "", "null"},
        BodyCase{R"({"id":5})", "\"command\" must be", "", "5"},
        BodyCase{R"({"command":7})", "\"command\" must be", "", "null"},
        BodyCase{R"({"command":"jump","id":1})", "unknown command \"jump\"", "jump", "1"},
        BodyCase{R"({"command":"reset","id":{"a":1}})", "\"id\" must be", "", "null"},
        BodyCase{R"({"command":"reset","level":1})", "unknown key \"level\"", "reset", "null"},
        BodyCase{R"({"command":"level","level":4})", "from 0 to 3", "level", "null"},
        BodyCase{R"({"command":"level","level":-1})", "from 0 to 3", "level", "null"},
        BodyCase{R"({"command":"level","level":1.5})", "from 0 to 3", "level", "null"},
        BodyCase{R"({"command":"level","level":"2"})", "from 0 to 3", "level", "null"}));

TEST(CommandBody, LongerThanFourKibibytesIsRefusedUnread) {
    // The text around the id adds 27 bytes, so this body has 4123 and is over the limit of 4096,
    // while the one with 4000 letters has 4027 and is taken.
    const std::string body = R"({"command":"reset","id":")" + std::string(4096, 'x') + "\"}";
    const ParsedCommand parsed = parseCommand(body);
    EXPECT_FALSE(parsed.request);
    EXPECT_NE(parsed.error.find("longer than 4096"), std::string::npos);
    EXPECT_TRUE(
        parseCommand(R"({"command":"reset","id":")" + std::string(4000, 'x') + "\"}").request);
}

// A success still has the key error, as null, while lines is left out altogether when the command
// did not set it.
TEST(CommandResult, CarriesItsFieldsAndOnlyTheCommandsOwn) {
    CommandResult level;
    level.id = 4;
    level.command = "level";
    level.ok = true;
    level.level = 2;
    const auto levelPayload = nlohmann::json::parse(resultPayload(level));
    EXPECT_EQ(levelPayload["id"], 4);
    EXPECT_EQ(levelPayload["ok"], true);
    EXPECT_TRUE(levelPayload["error"].is_null());
    EXPECT_EQ(levelPayload["level"], 2);
    EXPECT_FALSE(levelPayload.contains("lines"));
    EXPECT_TRUE(levelPayload["time"].is_string());

    // An empty command name, as an unreadable body gives, is written as null.
    CommandResult log = refusedCommand(nullptr, "", "the body is not JSON");
    // 0xFF occurs in no valid UTF-8, and the JSON library by default throws when it writes such
    // text, so the byte has to be replaced first.
    log.lines = std::vector<std::string>{"a\xFF"};
    const auto logPayload = nlohmann::json::parse(resultPayload(log));
    EXPECT_TRUE(logPayload["command"].is_null());
    EXPECT_EQ(logPayload["ok"], false);
    EXPECT_EQ(logPayload["error"], "the body is not JSON");
    EXPECT_EQ(logPayload["lines"][0], "a\xEF\xBF\xBD");
}

// The replacement character is EF BF BD in UTF-8. One stands for each byte that fits no valid
// sequence, so the three bytes of an encoded surrogate give three, and a single lead byte at the
// end gives one.
TEST(LogTail, InvalidUtf8BecomesTheReplacementCharacter) {
    EXPECT_EQ(validUtf8("Größe"), "Größe");
    EXPECT_EQ(validUtf8("a\xC3"), "a\xEF\xBF\xBD");                                // cut sequence
    EXPECT_EQ(validUtf8("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");                  // overlong
    EXPECT_EQ(validUtf8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate
    EXPECT_EQ(validUtf8("\xF0\x9F\x98\x80"), "\xF0\x9F\x98\x80");
    EXPECT_EQ(validUtf8("\xF5\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

class LogTailFile : public ::testing::Test {
  protected:
    // Binary mode keeps \r\n and \n exactly as given. Each call replaces the same file, so a test
    // must read it before writing again.
    std::string write(const std::string& content) {
        const std::string file = folder.path() + "/log.txt";
        std::ofstream(file, std::ios::binary) << content;
        return file;
    }
    script::TemporaryFolder folder;
};

TEST_F(LogTailFile, GivesTheLastLinesOldestFirstWithoutLineEnds) {
    std::string content;
    // Even lines end in \r\n and odd ones in \n, so the last 100, from 4901 to 5000, hold both
    // sorts.
    for (int i = 1; i <= 5000; ++i) {
        content += "S; line " + std::to_string(i) + (i % 2 == 0 ? "\r\n" : "\n");
    }
    const std::string file = write(content);
    const std::vector<std::string> last = lastLines(file, 100);
    ASSERT_EQ(last.size(), 100u);
    EXPECT_EQ(last.front(), "S; line 4901");
    EXPECT_EQ(last.back(), "S; line 5000");
    EXPECT_EQ(lastLines(file, 1), std::vector<std::string>{"S; line 5000"});
}

// A last line without a line end still counts, and a line end at the very end adds no empty line.
// An empty file and a missing one both give no lines instead of a failure.
TEST_F(LogTailFile, ShortMissingAndUnendedFiles) {
    EXPECT_EQ(lastLines(write("one\ntwo\n"), 100), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(lastLines(write("one\ntwo"), 100), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(lastLines(write(""), 100), std::vector<std::string>{});
    EXPECT_EQ(lastLines(folder.path() + "/none.txt", 100), std::vector<std::string>{});
    // A line longer than the reader's chunk.
    const std::string longLine(40000, 'x');
    EXPECT_EQ(lastLines(write("a\n" + longLine + "\nb\n"), 2),
              (std::vector<std::string>{longLine, "b"}));
}

}  // namespace
}  // namespace mervane::hosting
