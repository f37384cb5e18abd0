// The scripted world: what its pieces print, and how they fail.
#include <gtest/gtest.h>

#include "World.h"
#include "log/ErrorReport.h"

namespace mervane::script {
namespace {

using Lines = std::vector<std::string>;

class WorldTest : public ::testing::Test {
  protected:
    // The trace lines that `action` adds.
    template <class Action>
    Lines linesOf(Action action) {
        // Only the lines added from here on are returned, as a copy, so a test can ignore what
        // happened before its action.
        const std::size_t before = world.trace.lines().size();
        action();
        const auto& lines = world.trace.lines();
        return {lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end()};
    }

    World world;
    // A shorthand for the world's own site; it has to be declared after `world`, which it refers
    // to.
    ScriptedSite& site = world.site;
};

TEST_F(WorldTest, TheSiteStartsAsDesigned) {
    // These starting values matter to other tests, because the site's children print a change only
    // against the value that they already hold.
    EXPECT_EQ(site.HeightTwips(), 1140);
    EXPECT_FALSE(site.timer().Enabled());
    EXPECT_EQ(site.CommandLevel().Caption(), "Command2");
    EXPECT_EQ(site.CommandLogFile().Caption(), "Log file");
    EXPECT_EQ(site.CommandReset().Caption(), "Reset");
    EXPECT_TRUE(site.CommandLevel().Enabled());
    EXPECT_TRUE(site.CommandLogFile().Enabled());
    EXPECT_FALSE(site.CommandReset().Enabled());
    EXPECT_EQ(site.CommandLogFile().BackColor(), colour::Grey);
    EXPECT_EQ(site.ShapeKomm().FillColor(), 0);
    EXPECT_EQ(site.VWLanguage().CurrentLanguage().toInt32(), 1031);
    EXPECT_EQ(world.clock.now().timeText(), "06:00:00");
    EXPECT_EQ(world.clock.now().dateText(), "18.12.2024");
}

TEST_F(WorldTest, TheChildrenPrintOnlyWhatChanges) {
    // Twelve calls give eight lines. The silent four set a value that is already there: the timer
    // is off at the start, the caption is `Command2`, the second red repeats the first, and the
    // display text is empty.
    const Lines lines = linesOf([&] {
        site.timer().SetEnabled(false);
        site.timer().SetEnabled(true);
        site.CommandReset().SetEnabled(true);
        site.CommandLevel().SetCaption("Command2");
        site.CommandLevel().SetCaption("a \"b\"");
        site.CommandLogFile().SetBackColor(colour::Red);
        site.CommandLogFile().SetBackColor(colour::Red);
        site.ShapeKomm().SetFillColor(colour::Green);
        site.KommText().SetTextOff("");
        site.KommText().SetTextOff("06:00:01 x\\y");
        site.FehlerText().SetTextOff("#4: z");
        site.Überschrift().SetText("Alpha_Orvi_2 - Presse");
    });
    // Colours are printed as plain numbers, and texts in quotes with a backslash before each inner
    // quote or backslash, so that a trace line can be read back without doubt.
    EXPECT_EQ(
        lines,
        (Lines{"timer on", "button CommandReset Enabled true",
               "button CommandLevel Caption \"a \\\"b\\\"\"", "button CommandLogFile BackColor 255",
               "display ShapeKomm FillColor 32768", "display KommText TextOff \"06:00:01 x\\y\"",
               "display FehlerText TextOff \"#4: z\"",
               "display Überschrift Text \"Alpha_Orvi_2 - Presse\""}));
}

// Both lookup calls read the current language and print the same `lookup` line, with `FAILS` added
// when no text comes back. Setting texts or switching the language prints nothing.
TEST_F(WorldTest, ALookupAnswersInTheCurrentLanguageOrFails) {
    ScriptedLanguage& language = site.VWLanguage();
    language.setText(1031, "@K", "deutsch");
    language.setText(1033, "@K", "english");
    EXPECT_EQ(language.GetText("@K"), "deutsch");
    language.setCurrentLanguage(1033);
    EXPECT_EQ(language.TextByKey("@K"), "english");
    try {
        language.GetText("@Missing");
        // Reached only if the lookup returned, which would mean that a missing key had been
        // accepted.
        FAIL() << "a missing key must fail";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.number(), ScriptedLanguage::UnknownKey);
    }
    // The fault is armed for one lookup: the next fails although the key exists, and the one after
    // it succeeds again.
    world.backend.faults.arm("text:@K", 1);
    EXPECT_THROW(language.TextByKey("@K"), Failure);
    EXPECT_EQ(language.GetText("@K"), "english");
    EXPECT_EQ(world.trace.lines(), (Lines{"lookup @K", "lookup @K", "lookup @Missing FAILS",
                                          "lookup @K FAILS", "lookup @K"}));
}

// Walks through two ways to fail and then two normal reports. The origin's three fields appear in
// the text as the U, B and F marks, followed by the place.
TEST_F(WorldTest, TheErrorComponentPrintsReportsAndCanFail) {
    const ReportOrigin origin{"Data Interface - Orvi 2", true, 33023};
    // The component cannot be created for the first report, so that report leaves no line in the
    // trace at all.
    world.backend.faults.arm("component.create", 1);
    ErrMessage(9, "Subscript out of range", "Mervane", "Orvi.A", origin);
    // Here the component exists but its call fails, so the line is printed with `FAILS`.
    world.backend.faults.arm("component.call", 1);
    ErrMessage(6, "Overflow", "Mervane", "Orvi.B", origin);
    ErrMessage(1000, "injected failure", "sim", "Orvi.C", origin);
    // Same number, description and source as the report before, only from another place: the
    // leading flag changes from true to false.
    ErrMessage(1000, "injected failure", "sim", "Orvi.D", origin);
    const std::string text = "\"###U:Data Interface - Orvi 2### ###B:true### ###F:33023###";
    EXPECT_EQ(world.trace.lines(),
              (Lines{"report true 6 Mervane \"Overflow\" " + text + "Orvi.B\" FAILS",
                     "report true 1000 sim \"injected failure\" " + text + "Orvi.C\"",
                     "report false 1000 sim \"injected failure\" " + text + "Orvi.D\""}));
}

TEST_F(WorldTest, TheViewerStartsWithItsArgumentsAndStaysOpenWhileAsked) {
    bool open = true;
    // The viewer asks this function whether it is still open, so changing the local variable below
    // is enough to close it.
    world.viewer.setStaysOpenWhile([&] { return open; });
    const auto viewer = world.viewer.Start({world.libraryFolder() + "/Orvi-A B_2.log"});
    ASSERT_TRUE(viewer);
    // While the viewer is open the wait ends without success; once `open` is false the same call
    // succeeds.
    EXPECT_FALSE(viewer->WaitForExit(100));
    open = false;
    EXPECT_TRUE(viewer->WaitForExit(100));
    // A failed start returns null instead of throwing, and is still traced.
    world.backend.faults.arm("viewer.start", 1);
    EXPECT_EQ(world.viewer.Start({"x"}), nullptr);
    EXPECT_EQ(world.trace.lines(),
              (Lines{"viewer start \"$LIB/Orvi-A B_2.log\"", "viewer start \"x\" FAILS"}));
}

}  // namespace
}  // namespace mervane::script
