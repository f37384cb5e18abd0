/*
 * Pins down how translated texts are read from tab-separated data, which input is refused with
 * which message, and how the panel switches between languages. The parser tests feed literal
 * strings to TextDatabase and look texts up by key and language number. The PanelLanguage test
 * wraps such a database and counts its change signals. The last test loads the shipped texts and
 * panel description and fails when a key or a machine title lacks German (1031) or English (1033).
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <cstdio>
#include <fstream>

#include "base/Failure.h"
#include "control/StationNames.h"
#include "hosting/texts/TextDatabase.h"
#include "plant/Plant.h"
#include "qt/PanelLanguage.h"

namespace mervane::qt {
namespace {

using textdb::TextDatabase;

TEST(TextDatabase, ReadsOneRowAKeyAndOneColumnALanguage) {
    // The input mixes what an editor may leave behind: a byte order mark before the header, CRLF
    // and LF line ends, a comment and a blank line. None of these may end up in a key or a text.
    const TextDatabase texts = TextDatabase::parse(
        "\xEF\xBB\xBFkey\t1031\t1033\r\n"
        "# a comment\r\n"
        "\r\n"
        "@DataInterface.System.14\tDatenaustausch läuft\tData exchange running\r\n"
        "@DataInterFace.Status.5\tÜbertragung fehlgeschlagen:\r\n"
        "@Only.English\t\tEnglish only\n");
    EXPECT_EQ(texts.languages(), (std::vector<int>{1031, 1033}));
    EXPECT_EQ(texts.text("@DataInterface.System.14", 1031), "Datenaustausch läuft");
    EXPECT_EQ(texts.text("@DataInterface.System.14", 1033), "Data exchange running");
    EXPECT_EQ(texts.text("@DataInterFace.Status.5", 1031), "Übertragung fehlgeschlagen:");
    EXPECT_EQ(texts.text("@Only.English", 1033), "English only");
    // A lookup without a text must throw rather than return an empty string, whatever the reason
    // for the gap.
    const struct {
        const char* key;
        int language;
    } missing[] = {
        {"@DataInterFace.Status.5", 1033},   // a row without the language's cell
        {"@Only.English", 1031},             // an empty cell
        {"@DataInterface.Status.5", 1031},   // keys are exact, letter case included
        {"@DataInterface.System.14", 1036},  // a language the file does not have
        {"# a comment", 1031},
    };
    for (const auto& lookup : missing) {
        EXPECT_THROW(texts.text(lookup.key, lookup.language), Failure) << lookup.key;
    }
}

TEST(TextDatabase, RefusesAFileWithoutAProperHeader) {
    // In order: no header at all, a comment but no header, a first cell other than `key`, a column
    // name that is no number, a number with trailing letters, and one language given twice.
    for (const char* content : {"", "# only a comment\n", "name\t1031\n", "key\tGerman\n",
                                "key\t1031x\n", "key\t1031\t1033\t1031\n@a\tEins\tOne\tzwei\n"}) {
        EXPECT_THROW(TextDatabase::parse(content), Failure) << content;
    }
    EXPECT_THROW(TextDatabase::load("/nonexistent/texts.tsv"), Failure);
}

// A refused file names the line, and the first bad byte's column when it is not UTF-8.
TEST(TextDatabase, RefusesWhatItWouldReadWrongly) {
    const struct {
        const char* content;
        const char* message;
    } cases[] = {
        {"key\t1031\n@A\tGr\xFC\xDF"
         "e\n",
         "line 2: not UTF-8 text (the byte 0xFC at column 6)"},
        {"# Kommentar \xE4\nkey\t1031\n", "line 1: not UTF-8 text (the byte 0xE4 at column 13)"},
        {"key\t1031\n@A\t\xC3\n", "line 2: not UTF-8 text (the byte 0xC3 at column 4)"},
        {"key\t1031\n@A\t\xC0\xAF\n", "line 2: not UTF-8 text (the byte 0xC0"},      // overlong
        {"key\t1031\n@A\t\xED\xA0\x80\n", "line 2: not UTF-8 text (the byte 0xED"},  // surrogate
        {"key\t1031\t1033\t1031\n", "line 1: the language 1031 has two columns"},
        {"key\t1031\n@A\ta\n\n# c\n@B\tb\n@A\tc\n",
         "line 6: the key @A is there already, on line 2"},
    };
    for (const auto& c : cases) {
        try {
            TextDatabase::parse(c.content);
            // Records the failure without leaving the test, so the remaining cases still run.
            ADD_FAILURE() << "accepted: " << c.message;
        } catch (const Failure& failure) {
            EXPECT_NE(failure.description().find(c.message), std::string::npos)
                << failure.description();
        }
    }
    // The counterpart to the refusals: well-formed sequences of two, three and four bytes pass
    // through unchanged.
    const TextDatabase accepted =
        TextDatabase::parse("key\t1031\n@A\tF\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x98\x80\n");
    EXPECT_EQ(accepted.text("@A", 1031), "F\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x98\x80");
}

TEST(TextDatabase, NamesTheFileItRefuses) {
    const std::string path = ::testing::TempDir() + "/latin1-texts.tsv";
    {
        // Binary mode keeps the bytes exactly as written, including the lone 0xDF that is not
        // valid UTF-8.
        std::ofstream out(path, std::ios::binary);
        out << "key\t1031\n@A\tStra\xDF"
               "e\n";
    }
    try {
        TextDatabase::load(path);
        ADD_FAILURE() << "accepted";
    } catch (const Failure& failure) {
        // rfind with position 0 can match only at the start, so this checks that the message
        // begins with the file's path and the line.
        EXPECT_EQ(failure.description().rfind("texts file " + path + ", line 2: not UTF-8", 0), 0u)
            << failure.description();
    }
    std::remove(path.c_str());
}

TEST(TextDatabase, SetAddsAKeyAndALanguage) {
    TextDatabase texts = TextDatabase::parse("key\t1031\n");
    // 1033 is not in the header, so the call has to add the language as well as the key;
    // languages() then lists both.
    texts.set("@Orvi.Alpha.Part2.0", 1033, "Press");
    EXPECT_EQ(texts.text("@Orvi.Alpha.Part2.0", 1033), "Press");
    EXPECT_EQ(texts.languages(), (std::vector<int>{1031, 1033}));
}

TEST(PanelLanguage, SignalsEachSwitchToAnotherLanguageOnce) {
    PanelLanguage language(TextDatabase::parse("key\t1031\t1033\n@A\tja\tyes\n"), 1031);
    QSignalSpy switches(&language, &PanelLanguage::languageChanged);
    EXPECT_EQ(language.text("@A"), "ja");
    // Choosing the language that is already current must stay silent, or listeners would redo
    // their texts for nothing.
    language.setCurrent(1031);
    EXPECT_EQ(switches.count(), 0);
    language.setCurrent(1033);
    ASSERT_EQ(switches.count(), 1);
    // The signal's first argument is the new language number.
    EXPECT_EQ(switches.front().front().toInt(), 1033);
    EXPECT_EQ(language.text("@A"), "yes");
}

// Every key that the control asks for, and every machine's title, has its German and English
// text in the files that the panel ships.
TEST(ShippedTexts, HoldEveryKeyOfTheControlAndOfThePanelInGermanAndEnglish) {
    // Both paths are macros that the build has to define; this test reads the real files, not a
    // sample.
    const TextDatabase texts = TextDatabase::load(MERVANE_SHIPPED_TEXTS);
    const plant::Plant panel = plant::loadPlant(MERVANE_SHIPPED_PANEL);
    EXPECT_EQ(panel.machines.size(), 3);
    for (int language : {1031, 1033}) {
        // Keys are matched with their letter case, so the differing spelling `DataInterFace` in
        // one of them is deliberate here and must match the shipped file.
        for (const char* key :
             {"@DataInterface.System.1", "@DataInterface.System.2", "@DataInterface.System.11",
              "@DataInterface.System.12", "@DataInterface.System.13", "@DataInterface.System.14",
              "@DataInterface.Status.4", "@DataInterFace.Status.5", "@DataInterface.Status.20",
              "@DataInterface.Status.50", "@DataInterface.Status.52", "@DataInterface.Status.53",
              "@DataInterface.Status.54"}) {
            EXPECT_NO_THROW(texts.text(key, language)) << key << " " << language;
        }
        // Machine titles come from the panel description and not from the text database, so they
        // are looked up in each machine's own map.
        for (const plant::Machine& machine : panel.machines) {
            EXPECT_EQ(machine.titles.count(language), 1) << machine.stationId << " " << language;
        }
    }
}

}  // namespace
}  // namespace mervane::qt
