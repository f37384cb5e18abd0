/*
 * Tests how SetzeKommZeile and SetzeFehlerZeile compose a message line. The first key between two
 * $$$ marks is replaced by its text, and the raw text, time, key and shown line are kept in
 * `state`. Each line also remembers its last key and translation there, so a repeated key needs no
 * new lookup unless the call is forced. The calls here pass threshold -1, which keeps the lines
 * out of the log.
 */
#include <gmock/gmock.h>

#include <ostream>
#include <string>
#include <vector>

#include "TextsFixture.h"
#include "texts/Texts.h"

namespace mervane::texts_test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::SizeIs;

struct MarkCase {
    const char* text;
    const char* shown;  // without the error line's number
    const char* key;    // the key stored; empty when the text has no pair of marks
    std::vector<std::string> lookups;
};

void PrintTo(const MarkCase& c, std::ostream* out) {
    *out << '"' << c.text << '"';
}

// In "$$$$" the first mark takes characters 0 to 2 and leaves a single $, too little for a second
// mark, so the text stays as it is. "$$$ready$$$" does have a pair: its key is stored and the
// marks go, but without an @ nothing is looked up. The last row has umlauts before, inside and
// after the marks, where a cut at the wrong byte would show.
const MarkCase markCases[] = {
    {"Verbindung steht", "Verbindung steht", "", {}},
    {"$$$@A.Eins$$$", "Eins", "@A.Eins", {"lookup @A.Eins"}},
    {"vor $$$@A.Eins$$$ : 00:01", "vor Eins : 00:01", "@A.Eins", {"lookup @A.Eins"}},
    {"nur $$$ eine Marke", "nur $$$ eine Marke", "", {}},
    // The second mark has to begin after the end of the first.
    {"$$$$", "$$$$", "", {}},
    {"$$$@A.Eins$$$ und $$$@A.Zwei$$$", "Eins und $$$@A.Zwei$$$", "@A.Eins", {"lookup @A.Eins"}},
    {"$$$ready$$$", "ready", "ready", {}},
    {"Größe: $$$@A.Größe$$$ – Ä", "Größe: Übergröße – Ä", "@A.Größe", {"lookup @A.Größe"}},
};

class MarksTest : public TextsTest, public ::testing::WithParamInterface<MarkCase> {};

TEST_P(MarksTest, CommunicationLineReplacesItsFirstMarkedKey) {
    const MarkCase& c = GetParam();
    SetzeKommZeile(c.text, lineTime(), Int16(-1), false, state, Caller, &language);
    EXPECT_EQ(state.CommLineShown, c.shown);
    // The text is stored with its marks, since a later call needs the key in it to compose the
    // line again in another language.
    EXPECT_EQ(state.CommLineText, c.text);
    EXPECT_EQ(state.CommLineTime, lineTime());
    EXPECT_EQ(state.CommLineKey, c.key);
    EXPECT_THAT(lookups(), ElementsAreArray(c.lookups));
    EXPECT_THAT(reports(), IsEmpty());
}

TEST_P(MarksTest, ErrorLineReplacesItsFirstMarkedKeyAfterItsNumber) {
    const MarkCase& c = GetParam();
    SetzeFehlerZeile(c.text, lineTime(), Int16(7), Int16(-1), false, state, Caller, &language);
    // The number goes into the shown line only; the stored text stays without it.
    EXPECT_EQ(state.ErrorLineShown, std::string("#7: ") + c.shown);
    EXPECT_EQ(state.ErrorLineText, c.text);
    EXPECT_EQ(state.ErrorLineTime, lineTime());
    EXPECT_EQ(state.ErrorNumber, 7);
    EXPECT_EQ(state.ErrorLineKey, c.key);
    EXPECT_THAT(lookups(), ElementsAreArray(c.lookups));
    EXPECT_THAT(reports(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(LineTexts, MarksTest, ::testing::ValuesIn(markCases));

using MessageLineTest = TextsTest;

TEST_F(MessageLineTest, ErrorNumberStandsInFrontWithItsSign) {
    const struct {
        std::int16_t number;
        const char* text;
        const char* shown;
    } cases[] = {
        {4, "$$$@A.Eins$$$", "#4: Eins"},
        {-3, "kaputt", "#-3: kaputt"},
        {0, "", "#0: "},
        {32767, "x", "#32767: x"},
        {5, "$$$@DataInterFace.Status.5$$$ Lesen Block Data",
         "#5: Übertragung fehlgeschlagen Lesen Block Data"},
    };
    // The cases share one `state`, so the lookups of the whole loop add up; only the two texts
    // with marks contribute.
    for (const auto& c : cases) {
        SetzeFehlerZeile(c.text, lineTime(), Int16(c.number), Int16(-1), false, state, Caller,
                         &language);
        EXPECT_EQ(state.ErrorLineShown, c.shown) << c.number;
    }
    // The transfer's key is looked up exactly as spelled, capital F included.
    EXPECT_THAT(lookups(), ElementsAre("lookup @A.Eins", "lookup @DataInterFace.Status.5"));
}

TEST_F(MessageLineTest, TextWithoutMarksKeepsTheStoredKeyAndTranslation) {
    SetzeKommZeile("$$$@A.Eins$$$", lineTime(), Int16(-1), false, state, Caller, &language);
    SetzeKommZeile("frei", lineTime(), Int16(-1), false, state, Caller, &language);
    EXPECT_EQ(state.CommLineShown, "frei");
    // A text without marks changes the shown line but does not clear what was remembered from the
    // last key.
    EXPECT_EQ(state.CommLineKey, "@A.Eins");
    EXPECT_EQ(state.CommLineLastKey, "@A.Eins");
    EXPECT_EQ(state.CommLineTranslated, "Eins");
}

TEST_F(MessageLineTest, RepeatedKeyIsLookedUpOnceUnlessForced) {
    for (const bool force : {false, true}) {
        // Without a fresh trace and state the forced round would start with the first round's
        // lookup counted and its key remembered.
        restartTrace();
        state = {};
        SetzeKommZeile("$$$@A.Eins$$$ : 00:02", lineTime(), Int16(-1), force, state, Caller,
                       &language);
        SetzeKommZeile("$$$@A.Eins$$$ : 00:01", lineTime(), Int16(-1), force, state, Caller,
                       &language);
        // The text around the key is composed anew on each call, so the time moves from 00:02 to
        // 00:01 even when the translation is reused.
        EXPECT_EQ(state.CommLineShown, "Eins : 00:01");
        EXPECT_THAT(lookups(), SizeIs(force ? 2 : 1)) << force;
    }
}

// The keys differ only in the letter F. If case were ignored, the second call would pass for a
// repeat, make no lookup and keep the first key's translation.
TEST_F(MessageLineTest, KeysCompareExactlyLetterCaseIncluded) {
    SetzeKommZeile("$$$@DataInterface.Status.5$$$", lineTime(), Int16(-1), false, state, Caller,
                   &language);
    SetzeKommZeile("$$$@DataInterFace.Status.5$$$", lineTime(), Int16(-1), false, state, Caller,
                   &language);
    EXPECT_EQ(state.CommLineShown, "Übertragung fehlgeschlagen");
    EXPECT_THAT(lookups(),
                ElementsAre("lookup @DataInterface.Status.5", "lookup @DataInterFace.Status.5"));
}

TEST_F(MessageLineTest, EachLineRemembersItsOwnLastKey) {
    SetzeKommZeile("$$$@A.Eins$$$", lineTime(), Int16(-1), false, state, Caller, &language);
    SetzeFehlerZeile("$$$@A.Eins$$$", lineTime(), Int16(1), Int16(-1), false, state, Caller,
                     &language);
    EXPECT_EQ(state.ErrorLineShown, "#1: Eins");
    // The same key is looked up once for each line; a memory shared by both would show one lookup
    // here.
    EXPECT_THAT(lookups(), ElementsAre("lookup @A.Eins", "lookup @A.Eins"));
}

TEST_F(MessageLineTest, ForcedLookupRecomposesTheStoredLineInTheNewLanguage) {
    SetzeKommZeile("vor $$$@A.Eins$$$", lineTime(), Int16(-1), false, state, Caller, &language);
    language.setCurrentLanguage(English);
    // The key is unchanged and the call is not forced, so the remembered German text is used
    // although the language is now English.
    SetzeKommZeile(state.CommLineText, state.CommLineTime, Int16(-1), false, state, Caller,
                   &language);
    EXPECT_EQ(state.CommLineShown, "vor Eins");
    // The language switch passes the line's own stored fields.
    SetzeKommZeile(state.CommLineText, state.CommLineTime, Int16(-1), true, state, Caller,
                   &language);
    EXPECT_EQ(state.CommLineShown, "vor One");
    EXPECT_EQ(state.CommLineText, "vor $$$@A.Eins$$$");
    EXPECT_EQ(state.CommLineTime, lineTime());
    // One lookup for the first call and one for the forced call; the unforced one in between made
    // none.
    EXPECT_THAT(lookups(), SizeIs(2));
}

TEST_F(MessageLineTest, FailedLookupIsReportedAndItsEmptyTranslationKeptUntilForced) {
    const auto set = [&](bool force) {
        SetzeKommZeile("vor $$$@A.Fehlt$$$ nach", lineTime(), Int16(-1), force, state, Caller,
                       &language);
    };
    set(false);
    // The empty translation stands between "vor " and " nach", which leaves two blanks.
    EXPECT_EQ(state.CommLineShown, "vor  nach");
    EXPECT_EQ(state.CommLineTranslated, "");
    // The key is remembered although its lookup failed. This keeps a line that is set again and
    // again from reporting the same missing text each time.
    EXPECT_EQ(state.CommLineLastKey, "@A.Fehlt");
    EXPECT_THAT(reports(), ElementsAre(firstReport(script::ScriptedLanguage::UnknownKey, "texts",
                                                   "unknown text key @A.Fehlt",
                                                   "Orvi.Test.SetzeKommZeile.HoleIndexText")));
    // Not looked up again while the key stays the same ...
    set(false);
    // Still the single lookup of the first call, marked as failed in the trace.
    EXPECT_THAT(lookups(), ElementsAre("lookup @A.Fehlt FAILS"));
    // ... until a forced call finds the text.
    language.setText(German, "@A.Fehlt", "da");
    set(true);
    // Adding the text alone would not change the line, because the empty translation is still
    // remembered for this key; forcing the call replaces it.
    EXPECT_EQ(state.CommLineShown, "vor da nach");
}

TEST_F(MessageLineTest, ErrorLineLookupReportsUnderTheErrorLinesName) {
    SetzeFehlerZeile("$$$@A.Fehlt$$$", lineTime(), Int16(2), Int16(-1), false, state, Caller,
                     &language);
    // The number is shown even when the rest of the line is empty.
    EXPECT_EQ(state.ErrorLineShown, "#2: ");
    // The path names the line's function before HoleIndexText, which tells a failed lookup of the
    // error line from one of the communication line.
    EXPECT_THAT(reports(), ElementsAre(firstReport(script::ScriptedLanguage::UnknownKey, "texts",
                                                   "unknown text key @A.Fehlt",
                                                   "Orvi.Test.SetzeFehlerZeile.HoleIndexText")));
}

}  // namespace
}  // namespace mervane::texts_test
