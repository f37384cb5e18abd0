// Reading a whole scenario, and the checks of its expectations.
#include <gtest/gtest.h>

#include <sstream>

#include "Checks.h"
#include "Script.h"

namespace mervane::script {
namespace {

// Returns the line number that the parser complains about, or 0 when the scenario is read without
// an error. Script lines count from 1, so 0 cannot be mistaken for one.
int errorLine(const std::string& scenario) {
    std::istringstream in(scenario);
    try {
        parseScript(in);
    } catch (const ScriptError& error) {
        return error.line;
    }
    return 0;
}

TEST(ParseScript, ReadsCommentsBlankLinesAndCommands) {
    std::istringstream in("# comment\n\n  tick 2\ninit -5 0 \"\"\nexpect \"timer on\"\n");
    const auto steps = parseScript(in);
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[0].line, 3);
    EXPECT_EQ(steps[0].text, "tick 2");
    EXPECT_FALSE(steps[1].check);
    EXPECT_TRUE(steps[2].check);
}

TEST(ParseScript, StopsAtTheFirstLineItCannotUnderstand) {
    const struct {
        const char* scenario;
        int line;
    } cases[] = {
        {"tick\nfrobnicate\n", 2},
        {"init 40000 2 Alpha\n", 1},
        {"init 2 2\n", 1},
        {"init 2 2 Alpha maybe\n", 1},
        {"plc value X i16:\n", 1},
        {"fail server.nothing\n", 1},
        {"fail server.read:X 0\n", 1},
        {"click start\n", 1},
        {"clock 5\n", 1},
        {"clock +nan\n", 1},
        {"height inf\n", 1},
        {"expect \"open\n", 1},
        {"during-events expect x\n", 1},
        {"during-events during-events tick\n", 1},
        {"during-events destroy\n", 1},
        {"destroy\nexpect x\ntick\n", 3},
        {"tick\nexpect x\n", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(errorLine(c.scenario), c.line) << c.scenario;
    }
}

// The counterpart of errorLine for the text of the error; empty means that the scenario was read.
std::string errorMessage(const std::string& scenario) {
    std::istringstream in(scenario);
    try {
        parseScript(in);
    } catch (const ScriptError& error) {
        return error.message;
    }
    return {};
}

// `depth` variant arrays, each the only element of the one around it.
std::string nestedArrays(int depth) {
    // The innermost array stands without parentheses, so depth 2 gives `var[1]:(var[1]:)` with one
    // closing parenthesis. `depth` must be at least 1, because the closing count is depth - 1
    // converted to an unsigned size.
    std::string value = "var[1]:";
    for (int level = 1; level < depth; ++level) {
        value += "(var[1]:";
    }
    return value + std::string(static_cast<std::size_t>(depth - 1), ')');
}

std::string nestedDuringEvents(int depth) {
    std::string line;
    for (int level = 0; level < depth; ++level) {
        line += "during-events ";
    }
    return line + "tick";
}

// Tests both sides of each limit: 32 arrays pass and 33 fail, one during-events passes and two
// fail. The huge depths show that the parser gives up at the limit instead of working through the
// rest of the line first.
TEST(ParseScript, RefusesNestingPastItsDepth) {
    const struct {
        std::string line;
        const char* message;  // empty: the line is read
    } cases[] = {
        {"plc value X " + nestedArrays(32), ""},
        {"plc value X " + nestedArrays(33), "arrays nested deeper than 32"},
        // Deep enough to run out of stack, were each level read in turn.
        {"plc value X " + nestedArrays(200000), "arrays nested deeper than 32"},
        {nestedDuringEvents(1), ""},
        {nestedDuringEvents(2), "during-events cannot run during events"},
        // Deep enough to take gigabytes, were each level copied and read in turn.
        {nestedDuringEvents(100000), "during-events cannot run during events"},
    };
    for (const auto& c : cases) {
        const std::string message = errorMessage("tick\n" + c.line + "\n");
        if (*c.message == '\0') {
            // Failure output is cut to 60 characters because some of these lines are hundreds of
            // thousands of characters long.
            EXPECT_EQ(message, "") << c.line.substr(0, 60);
        } else {
            EXPECT_NE(message.find(c.message), std::string::npos)
                << c.line.substr(0, 60) << ": " << message.substr(0, 200);
            EXPECT_EQ(errorLine("tick\n" + c.line + "\n"), 2);
            EXPECT_LT(message.size(), 200u) << "a short message, whatever the line";
        }
    }
}

class ChecksTest : public ::testing::Test {
  protected:
    std::vector<std::string> trace{"> init 2 2 Alpha", "timer on", "> tick", "timer off",
                                   "timer on"};
    std::ostringstream out;
    Checks checks{trace, out};
};

TEST_F(ChecksTest, AnExpectationLooksOnlyAfterTheLastMatch) {
    checks.expect(1, "timer on");
    checks.expect(2, "timer on");
    checks.expect(3, "timer on");
    EXPECT_EQ(checks.passed(), 2);
    EXPECT_EQ(checks.failed(), 1);
    EXPECT_EQ(out.str(), "FAIL line 3: expect \"timer on\": no such line after trace line 5\n");
}

TEST_F(ChecksTest, ExpectNoneLooksFromTheLastMatchToNow) {
    checks.expect(1, "> tick");
    checks.expectNone(2, "timer on");
    // The line before the match does not count.
    checks.expectNone(3, "> init *");
    EXPECT_EQ(checks.failed(), 1);
    EXPECT_EQ(checks.passed(), 2);
    EXPECT_NE(out.str().find("FAIL line 2: expect-none \"timer on\": trace line 5"),
              std::string::npos);
}

TEST_F(ChecksTest, ExpectNeverLooksFromItsLineToTheEnd) {
    // The init line is already in the trace when this is called, so it does not count against the
    // pattern.
    checks.expectNever(1, "> init *");
    checks.expectNever(2, "report *");
    trace.push_back("report true 6 Mervane \"Overflow\" \"x\"");
    // These checks are settled only here, since a forbidden line can still turn up until the end.
    // The report line added above fails the second one.
    checks.finish();
    EXPECT_EQ(checks.passed(), 1);
    EXPECT_EQ(checks.failed(), 1);
    EXPECT_NE(out.str().find("FAIL line 2: expect-never"), std::string::npos);
}

}  // namespace
}  // namespace mervane::script
