// The lexical rules of scenario lines and the trace patterns.
#include <gtest/gtest.h>

#include "Pattern.h"
#include "Words.h"

namespace mervane::script {
namespace {

struct PatternCase {
    const char* pattern;
    const char* line;
    bool matches;
};

// A pattern has to cover the line from its first to its last character: `server *` does not match
// a line that begins with `> `, and a pattern without a star does not match a line with more text
// at the end.
TEST(TracePattern, MatchesWholeLinesWithStarsAndQuestionMarks) {
    // In `a-b-b-c` a star may have to take in an earlier `b` before the rest fits.
    const PatternCase cases[] = {
        {"server *", "server Start", true},
        {"server *", "> server value X i16:1", false},
        {"server Start", "server Start FAILS", false},
        {"*", "", true},
        {"?", "", false},
        {"a*", "a", true},
        {"Alpha_Orvi_2?Data_ToPlc", "Alpha_Orvi_2\\Data_ToPlc", true},
        // One character is one UTF-8 sequence, not one byte.
        {"display ?berschrift *", "display Überschrift Text \"x\"", true},
        {"?", "ü", true},
        {"??", "ü", false},
        {"a*b*c", "a-b-b-c", true},
        {"a*b*c", "a-b-b-", false},
        {"*LastOrderCounter=7,0,0,0,0", "state Step=30 LastOrderCounter=7,0,0,0,0", true},
        {"*x", "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxy", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(matchesPattern(c.pattern, c.line), c.matches)
            << "pattern " << c.pattern << " line " << c.line;
    }
}

TEST(ScenarioWords, SplitsAtBlanksOutsideQuotes) {
    // Six words result: the double blank makes no empty word, but a pair of quotes with nothing
    // between them does.
    const auto words = splitWords(R"(text 1031  "@Orvi.Alpha Beta.Part2.0" str:"a b" "" a\b)");
    ASSERT_EQ(words.size(), 6u);
    EXPECT_EQ(words[1].text, "1031");
    EXPECT_EQ(words[2].text, "@Orvi.Alpha Beta.Part2.0");
    EXPECT_EQ(words[3].text, "str:a b");
    // `raw` keeps the quotes that `text` has lost.
    EXPECT_EQ(words[3].raw, R"(str:"a b")");
    EXPECT_EQ(words[4].text, "");
    // Outside quotes a backslash stands as written.
    EXPECT_EQ(words[5].text, R"(a\b)");
}

TEST(ScenarioWords, ResolvesEscapesInsideQuotes) {
    // Inside quotes a backslash is dropped before a quote or another backslash, but kept before
    // other characters such as the `d` in `c\d`.
    const auto words = splitWords(R"("display KommText TextOff \"a\\b\" c\d")");
    ASSERT_EQ(words.size(), 1u);
    EXPECT_EQ(words[0].text, R"(display KommText TextOff "a\b" c\d)");
}

TEST(ScenarioWords, RejectsAnOpenQuote) {
    EXPECT_THROW(splitWords(R"(expect "server *)"), ParseError);
    // The backslash escapes the second quote, so the word is still open at the end.
    EXPECT_THROW(splitWords(R"(expect "a\")"), ParseError);
}

}  // namespace
}  // namespace mervane::script
