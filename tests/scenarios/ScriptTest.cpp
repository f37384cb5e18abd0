// Reading a whole scenario, and the checks of its expectations.
#include <gtest/gtest.h>

#include <sstream>

#include "Checks.h"
#include "Script.h"

namespace mervane::script {
namespace {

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
    checks.expectNever(1, "> init *");
    checks.expectNever(2, "report *");
    trace.push_back("report true 6 Mervane \"Overflow\" \"x\"");
    checks.finish();
    EXPECT_EQ(checks.passed(), 1);
    EXPECT_EQ(checks.failed(), 1);
    EXPECT_NE(out.str().find("FAIL line 2: expect-never"), std::string::npos);
}

}  // namespace
}  // namespace mervane::script
