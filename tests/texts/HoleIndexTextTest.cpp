/*
 * Tests how HoleIndexText turns a key into a text. A string with an @ in it is looked up in the
 * language object, and one without comes back unchanged. Failures do not reach the caller as
 * exceptions: they give an empty text and a report, which the tests read from the fixture beside
 * the lookups made.
 */
#include "texts/Texts.h"

#include <gmock/gmock.h>

#include "TextsFixture.h"

namespace mervane::texts_test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

using HoleIndexTextTest = TextsTest;

TEST_F(HoleIndexTextTest, KeyWithAnAtAnywhereIsLookedUpAsSpelled) {
    language.setText(German, "Status@x", "gefunden");
    EXPECT_EQ(HoleIndexText("@A.Eins", Caller, &language, state.Report), "Eins");
    EXPECT_EQ(HoleIndexText("Status@x", Caller, &language, state.Report), "gefunden");
    EXPECT_THAT(lookups(), ElementsAre("lookup @A.Eins", "lookup Status@x"));
    EXPECT_THAT(reports(), IsEmpty());
}

// The null language is harmless here because nothing is looked up; with an @ in the text it is
// reported.
TEST_F(HoleIndexTextTest, TextWithoutAnAtIsItsOwnTextAndNeedsNoLanguage) {
    EXPECT_EQ(HoleIndexText("ready", Caller, nullptr, state.Report), "ready");
    EXPECT_EQ(HoleIndexText("", Caller, &language, state.Report), "");
    EXPECT_THAT(lookups(), IsEmpty());
    EXPECT_THAT(reports(), IsEmpty());
}

TEST_F(HoleIndexTextTest, UnknownKeyIsReportedUnderTheCallersPathAndGivesAnEmptyText) {
    EXPECT_EQ(HoleIndexText("@A.Fehlt", Caller, &language, state.Report), "");
    // The function adds its own name to the caller's path in the report.
    EXPECT_THAT(reports(),
                ElementsAre(firstReport(script::ScriptedLanguage::UnknownKey, "texts",
                                        "unknown text key @A.Fehlt", "Orvi.Test.HoleIndexText")));
}

TEST_F(HoleIndexTextTest, MissingLanguageIsReportedAsObjectNotSet) {
    EXPECT_EQ(HoleIndexText("@A.Eins", Caller, nullptr, state.Report), "");
    // The expected report is taken from the Failure itself, so its number and wording are not
    // fixed here.
    const Failure notSet = Failure::objectNotSet();
    EXPECT_THAT(reports(),
                ElementsAre(firstReport(notSet.number(), notSet.source(), notSet.description(),
                                        "Orvi.Test.HoleIndexText")));
}

}  // namespace
}  // namespace mervane::texts_test
