#pragma once

#include <string>

#include "hosting/texts/TextDatabase.h"
#include "plant/Plant.h"

namespace mervane::hosting {

// The text database of a plant, read from `textsFile`, with every machine's title under its
// title key in every language of the database: a machine's title in that language, else its
// title in its lowest-numbered language, else (a machine without a title) its station
// identifier. Fails with a `Failure` naming the file when it cannot be read, and when the
// plant's language or the language of a title has no texts in it: in such a language every line
// would show its raw keys. `plantWord` names the plant in that message ("panel", "plant").
textdb::TextDatabase plantTexts(const std::string& textsFile, const plant::Plant& plant,
                                const std::string& plantWord);

}  // namespace mervane::hosting
