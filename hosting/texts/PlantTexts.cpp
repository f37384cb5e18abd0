/*
 * Loads the text database and fits it to one plant: it first checks that the plant's language and
 * those of the machine titles have texts in the file, then writes the titles over the database.
 * After that a lookup of a machine's title key succeeds in every language of the database.
 */
#include "hosting/texts/PlantTexts.h"

#include <algorithm>

#include "base/ErrorNumbers.h"
#include "base/Failure.h"
#include "control/StationNames.h"

namespace mervane::hosting {
namespace {

bool hasTexts(const textdb::TextDatabase& texts, int language) {
    return std::find(texts.languages().begin(), texts.languages().end(), language) !=
           texts.languages().end();
}

void requireTexts(const textdb::TextDatabase& texts, int language, const std::string& what,
                  const std::string& textsFile) {
    if (hasTexts(texts, language)) {
        return;
    }
    // The languages the file does have, for the message: "1031, 1033", or nothing between the
    // words when there are none.
    std::string held;
    for (const int number : texts.languages()) {
        held += (held.empty() ? "" : ", ") + std::to_string(number);
    }
    throw Failure(error::TypeMismatch,
                  what + " is the language " + std::to_string(language) +
                      ", which has no texts in " + textsFile + " (it has " + held + ")",
                  "PlantTexts");
}

}  // namespace

textdb::TextDatabase plantTexts(const std::string& textsFile, const plant::Plant& plant,
                                const std::string& plantWord) {
    textdb::TextDatabase texts = textdb::TextDatabase::load(textsFile);
    requireTexts(texts, plant.language, "the " + plantWord + "'s \"language\"", textsFile);
    // A title in a language without texts would otherwise go unnoticed, since the loop below asks
    // only for the database's own languages.
    for (const plant::Machine& machine : plant.machines) {
        for (const auto& [language, title] : machine.titles) {
            requireTexts(texts, language,
                         "a \"title\" of the machine " + std::to_string(machine.number) + " (" +
                             machine.designation + ")",
                         textsFile);
        }
    }
    // Copied first: `set` may add languages while the loop runs.
    const std::vector<int> languages = texts.languages();
    for (const plant::Machine& machine : plant.machines) {
        const std::string key = titleKey(machine.designation, std::to_string(machine.number));
        for (const int language : languages) {
            // One entry for each machine and language, so three machines and two languages give
            // six. A row of the file under the same key is replaced.
            texts.set(key, language, machine.title(language));
        }
    }
    return texts;
}

}  // namespace mervane::hosting
