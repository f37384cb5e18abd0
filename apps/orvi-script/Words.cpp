/*
 * Splits scenario lines into words with a single scan that tracks whether it is inside quotes.
 */
#include "Words.h"

#include "base/TextTools.h"

namespace mervane::script {
namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

}  // namespace

std::vector<Word> splitWords(const std::string& line) {
    std::vector<Word> words;
    std::size_t at = 0;
    while (at < line.size()) {
        if (isBlank(line[at])) {
            ++at;
            continue;
        }
        Word word;
        const std::size_t start = at;
        bool inQuotes = false;
        // Quotes may open and close within a word: `a"b c"d` is one word with the text `ab cd`,
        // and `""` is a word with empty text. Outside quotes a backslash is an ordinary character,
        // and inside them it stays unless a quote or backslash follows.
        for (; at < line.size() && (inQuotes || !isBlank(line[at])); ++at) {
            const char c = line[at];
            if (c == '"') {
                inQuotes = !inQuotes;
            } else if (inQuotes && c == '\\' && at + 1 < line.size() &&
                       (line[at + 1] == '"' || line[at + 1] == '\\')) {
                word.text += line[++at];
            } else {
                word.text += c;
            }
        }
        if (inQuotes) {
            throw ParseError("quote not closed");
        }
        word.raw = line.substr(start, at - start);
        words.push_back(std::move(word));
    }
    return words;
}

std::string trimmed(const std::string& line) {
    return std::string(mervane::trimmed(line, " \t\r"));
}

}  // namespace mervane::script
