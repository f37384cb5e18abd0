#include <gtest/gtest.h>

#include <fstream>

#include "TemporaryFolder.h"
#include "base/Failure.h"
#include "control/StationNames.h"
#include "hosting/texts/PlantTexts.h"

namespace mervane::hosting {
namespace {

plant::Machine machine(int number, std::string designation, std::map<int, std::string> titles) {
    plant::Machine made;
    made.number = number;
    made.currentMachine = number;
    made.designation = designation;
    made.titles = std::move(titles);
    made.stationId = stationId(designation, std::to_string(number));
    return made;
}

class PlantTextsTest : public ::testing::Test {
  protected:
    PlantTextsTest() {
        std::ofstream(file) << "key\t1031\t1033\t1036\n@Panel.Title\tTafel\tPanel\tTableau\n";
    }

    std::string title(const textdb::TextDatabase& texts, const plant::Machine& of, int language) {
        return texts.text(titleKey(of.designation, std::to_string(of.number)), language);
    }

    script::TemporaryFolder folder;
    std::string file = folder.path() + "/texts.tsv";
    plant::Plant plant;
};

// Every language of the texts file shows a title: the machine's own in that language, else its
// lowest-numbered one, else its station identifier.
TEST_F(PlantTextsTest, EveryLanguageOfTheTextsShowsATitle) {
    plant.machines = {machine(1, "Alpha", {{1033, "Press"}, {1031, "Presse"}}),
                      machine(2, "Beta", {{1036, "Four"}}), machine(3, "Gamma", {})};
    const textdb::TextDatabase texts = plantTexts(file, plant, "plant");
    const struct {
        int machine;
        int language;
        const char* title;
    } cases[] = {
        {0, 1031, "Presse"},       {0, 1033, "Press"}, {0, 1036, "Presse"},
        {1, 1031, "Four"},         {1, 1036, "Four"},  {2, 1031, "Gamma_Orvi_3"},
        {2, 1033, "Gamma_Orvi_3"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(title(texts, plant.machines[c.machine], c.language), c.title)
            << "machine " << c.machine << ", language " << c.language;
    }
    EXPECT_EQ(texts.text("@Panel.Title", 1033), "Panel");
}

// A language that the texts file has no texts for would show raw keys: refused, naming it.
TEST_F(PlantTextsTest, ALanguageWithoutTextsIsRefusedNamingIt) {
    const struct {
        int language;
        std::map<int, std::string> titles;
        const char* message;
    } cases[] = {
        {1034, {}, "the panel's \"language\" is the language 1034, which has no texts in "},
        {1031,
         {{1031, "Presse"}, {1040, "Pressa"}},
         "a \"title\" of the machine 1 (Alpha) is the language 1040, which has no texts in "},
    };
    for (const auto& c : cases) {
        plant.language = c.language;
        plant.machines = {machine(1, "Alpha", c.titles)};
        try {
            plantTexts(file, plant, "panel");
            ADD_FAILURE() << "accepted: " << c.message;
        } catch (const Failure& refused) {
            EXPECT_NE(refused.description().find(c.message), std::string::npos)
                << refused.description();
            EXPECT_NE(refused.description().find("(it has 1031, 1033, 1036)"), std::string::npos)
                << refused.description();
        }
    }
}

TEST_F(PlantTextsTest, AMissingFileIsRefusedNamingIt) {
    try {
        plantTexts(folder.path() + "/none.tsv", plant, "plant");
        ADD_FAILURE() << "accepted a missing file";
    } catch (const Failure& refused) {
        EXPECT_NE(refused.description().find("none.tsv"), std::string::npos)
            << refused.description();
    }
}

}  // namespace
}  // namespace mervane::hosting
