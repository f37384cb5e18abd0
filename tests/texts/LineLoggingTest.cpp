/*
 * Tests when a message line also goes to the log, with one table for the communication line and
 * the error line. Each row sets the log level in `state`, passes the threshold to the line's
 * function, and compares the log lines and the colour of the log button.
 */
#include <gmock/gmock.h>

#include <ostream>

#include "TextsFixture.h"
#include "ports/SitePorts.h"
#include "texts/Texts.h"

namespace mervane::texts_test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

enum class Line { Communication, Error };

struct LoggingCase {
    Line line;
    std::int16_t threshold;
    std::int16_t logLevel;
    bool logged;
};

void PrintTo(const LoggingCase& c, std::ostream* out) {
    *out << (c.line == Line::Communication ? "communication" : "error") << " line, threshold "
         << c.threshold << ", log level " << c.logLevel;
}

// The rows follow one condition: the threshold is not negative, and the log level reaches both the
// threshold and the line's own level. With threshold 2 the communication line is left out at log
// level 1 and written at 2; a threshold of -1 keeps a line out even at 3.
const LoggingCase loggingCases[] = {
    // The communication line is written at level 1, so threshold 0 needs log level 1.
    {Line::Communication, 0, 0, false},
    {Line::Communication, 0, 1, true},
    {Line::Communication, 0, 3, true},
    {Line::Communication, 2, 1, false},
    {Line::Communication, 2, 2, true},
    {Line::Communication, -1, 3, false},
    // The error line is written at level 0: the threshold alone decides.
    {Line::Error, 0, 0, true},
    {Line::Error, 0, 3, true},
    {Line::Error, 1, 0, false},
    {Line::Error, 1, 1, true},
    {Line::Error, -1, 0, false},
    {Line::Error, -1, 3, false},
};

class LineLoggingTest : public TextsTest, public ::testing::WithParamInterface<LoggingCase> {};

TEST_P(LineLoggingTest, ShownLineIsLoggedWhenTheThresholdAndTheLevelAllow) {
    const LoggingCase& c = GetParam();
    state.LogfileLevel = Int16(c.logLevel);
    // The marked key shows that the log gets the translated line, not the raw text.
    const char* text = "Meldung $$$@A.Eins$$$";
    if (c.line == Line::Communication) {
        SetzeKommZeile(text, lineTime(), Int16(c.threshold), false, state, Caller, &language);
    } else {
        SetzeFehlerZeile(text, lineTime(), Int16(9), Int16(c.threshold), false, state, Caller,
                         &language);
    }
    const bool error = c.line == Line::Error;
    if (c.logged) {
        // The error line is logged with its number in front, the 9 passed above.
        EXPECT_THAT(logLines(), ElementsAre(error ? logLine("E", "#9: Meldung Eins")
                                                  : logLine("K", "Meldung Eins")));
    } else {
        EXPECT_THAT(logLines(), IsEmpty());
    }
    // A logged error line tells the operator through the log button.
    EXPECT_EQ(logButton.BackColor(), error && c.logged ? colour::Red : colour::Grey);
}

INSTANTIATE_TEST_SUITE_P(Thresholds, LineLoggingTest, ::testing::ValuesIn(loggingCases));

}  // namespace
}  // namespace mervane::texts_test
