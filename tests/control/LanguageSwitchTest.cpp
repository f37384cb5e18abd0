/*
 * Switches the language of a control and checks which of its shown texts follow. Each test sets
 * the language on the scripted site and calls the control's handler, then reads the title, the
 * composed lines, the trace and the log. The control keeps the keys of its lines, which lets it
 * compose them again in the new language without raising the error or writing to the log anew.
 */
#include <gmock/gmock.h>

#include <string>
#include <tuple>
#include <vector>

#include "ScriptedHost.h"
#include "base/FileContent.h"
#include "control/Orvi.h"
#include "texts/Texts.h"

namespace mervane {
namespace {

using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// The scripted site starts in this language, so the texts shown by Init are the German ones.
constexpr std::int32_t German = script::ScriptedLanguage::StartLanguage;
constexpr std::int32_t English = 1033;

// A control in the scripted world, with the texts of its title and of its first lines in two
// languages.
class LanguageSwitchTest : public ::testing::Test {
  protected:
    LanguageSwitchTest() : orvi(world.services()) {
        for (const auto& [key, german, english] : {
                 std::tuple{"@Orvi.Alpha.Part2.0", "Presse", "Press"},
                 std::tuple{"@DataInterface.System.11", "Startverzögerung", "Start delay"},
                 std::tuple{"@DataInterface.Status.4", "Keine Verbindung", "No connection"},
             }) {
            world.site.VWLanguage().setText(German, key, german);
            world.site.VWLanguage().setText(English, key, english);
        }
    }

    void init() {
        Int16 number(2);
        Int16 current(2);
        std::string designation = "Alpha";
        orvi.Init(number, current, designation, false);
    }

    // The site changes its language first and the control is told afterwards, so the lookups made
    // in the handler find the new texts.
    void switchTo(std::int32_t language) {
        world.site.VWLanguage().setCurrentLanguage(language);
        orvi.VWLanguage_LanguageChange(language);
    }

    // The trace lines added since `mark`.
    std::vector<std::string> tracedSince(std::size_t mark) const {
        const auto& lines = world.trace.lines();
        return {lines.begin() + static_cast<std::ptrdiff_t>(mark), lines.end()};
    }

    // Gives an empty text when the file cannot be read, so a test should first make sure that the
    // log holds something before it compares two readings.
    std::string logContent() const {
        return readFileContent(orvi.interfaceState().LogFileName).value_or("");
    }

    // Has to stand before the control, which is built from its services and is destroyed before
    // it.
    script::ScriptedHost world;
    Orvi orvi;
};

TEST_F(LanguageSwitchTest, BeforeInitNothingHappens) {
    switchTo(English);
    EXPECT_THAT(world.trace.lines(), IsEmpty());
    EXPECT_EQ(world.site.Überschrift().Text(), "");
    EXPECT_EQ(orvi.interfaceState().CommLineShown, "");
}

TEST_F(LanguageSwitchTest, TitleIsTheStationAndThePartTextInTheCurrentLanguage) {
    init();
    EXPECT_EQ(world.site.Überschrift().Text(), "Alpha_Orvi_2 - Presse");
    const std::size_t mark = world.trace.lines().size();
    switchTo(English);
    EXPECT_EQ(world.site.Überschrift().Text(), "Alpha_Orvi_2 - Press");
    // The title and both lines are looked up again; the empty error line has no key.
    EXPECT_THAT(tracedSince(mark), ElementsAre("lookup @Orvi.Alpha.Part2.0",
                                               "display Überschrift Text \"Alpha_Orvi_2 - Press\"",
                                               "lookup @DataInterface.System.11"));
    EXPECT_EQ(orvi.interfaceState().CommLineShown, "Start delay : 00:01");
}

TEST_F(LanguageSwitchTest, FailedTitleLookupLeavesTheTitleAndStillRecomposesTheLines) {
    init();
    // Armed after Init, so that the first title is shown normally and the fault meets the lookup
    // made by the switch.
    world.backend.faults.arm("text:@Orvi.Alpha.Part2.0", 1);
    const std::size_t mark = world.trace.lines().size();
    switchTo(English);
    // The old German title stays. The failure is reported once, and the communication line is
    // still looked up after it.
    EXPECT_EQ(world.site.Überschrift().Text(), "Alpha_Orvi_2 - Presse");
    EXPECT_EQ(orvi.interfaceState().CommLineShown, "Start delay : 00:01");
    EXPECT_THAT(
        tracedSince(mark),
        ElementsAre("lookup @Orvi.Alpha.Part2.0 FAILS",
                    AllOf(StartsWith("report "), EndsWith("###Orvi.VWLanguage_LanguageChange\"")),
                    "lookup @DataInterface.System.11"));
}

TEST_F(LanguageSwitchTest, ErrorLineKeepsItsNumberAndTimeAndAddsNothingToTheLog) {
    init();
    // The control's own record, not a copy: the error line set through it is the one that the
    // switch composes again.
    InterfaceState& record = orvi.workingRecordForTest();
    const DateTime errorTime = DateTime::fromCalendar({1899, 12, 30, 5, 59, 58});
    // The key stands between the $$$ marks and is replaced by its text, with the number 4 put
    // before it.
    SetzeFehlerZeile("$$$@DataInterface.Status.4$$$", errorTime, Int16(4), Int16(0), false, record,
                     "Orvi.Test", &world.site.VWLanguage());
    ASSERT_EQ(record.ErrorLineShown, "#4: Keine Verbindung");
    const std::string log = logContent();
    // Stops the test if the entry is missing, as the later comparison would prove little with an
    // empty log. The entry bears 06:00:00, while the record keeps errorTime, 05:59:58.
    ASSERT_NE(log.find("E; 18:12:2024; 06:00:00; #4: Keine Verbindung"), std::string::npos);
    // Seen by the operator: the log button is grey again.
    world.site.CommandLogFile().SetBackColor(colour::Grey);

    switchTo(English);
    EXPECT_EQ(record.ErrorLineShown, "#4: No connection");
    EXPECT_EQ(record.ErrorNumber, 4);
    EXPECT_EQ(record.ErrorLineTime, errorTime);
    // An unchanged log and a button still grey show that the switch did not treat the old error as
    // a new one.
    EXPECT_EQ(logContent(), log);
    EXPECT_EQ(world.site.CommandLogFile().BackColor(), colour::Grey);
}

TEST_F(LanguageSwitchTest, EmptyCommunicationLineStaysEmpty) {
    init();
    InterfaceState& record = orvi.workingRecordForTest();
    // Clears the source text, not the shown line, so the switch has nothing to look up and must
    // show an empty line.
    record.CommLineText.clear();
    switchTo(English);
    EXPECT_EQ(record.CommLineShown, "");
}

}  // namespace
}  // namespace mervane
