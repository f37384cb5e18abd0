/*
 * Reads a tab-separated table of texts into a map from key to language to text. `load` fetches the
 * file and `parse` reads it: the header row fixes which language each column holds, and later rows
 * are stored through `set`. Malformed headers, missing files and missing texts all end in a
 * `Failure`.
 */
#include "qt/TextDatabase.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <sstream>

#include "base/Failure.h"
#include "base/FileContent.h"

namespace mervane::qt {
namespace {

constexpr int InvalidArgument = 5;
constexpr int FileNotFound = 53;
constexpr std::string_view Utf8ByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view Source = "TextDatabase";

// Returns at least one cell and keeps empty ones: "a", tab, tab, "b" gives "a", "" and "b". The
// cells are views into `line` and last only as long as its content.
std::vector<std::string_view> cellsOf(std::string_view line) {
    std::vector<std::string_view> cells;
    for (std::size_t start = 0;;) {
        const std::size_t tab = line.find('\t', start);
        cells.push_back(line.substr(start, tab - start));
        if (tab == std::string_view::npos) {
            return cells;
        }
        start = tab + 1;
    }
}

int languageOf(std::string_view cell) {
    int language = 0;
    const auto [end, error] = std::from_chars(cell.data(), cell.data() + cell.size(), language);
    // The whole cell must be a number that fits an int, so "12x", a trailing space or an empty
    // cell is refused.
    if (error != std::errc() || end != cell.data() + cell.size() || cell.empty()) {
        throw Failure(error::TypeMismatch,
                      "texts file: the column \"" + std::string(cell) + "\" is no language number",
                      std::string(Source));
    }
    return language;
}

}  // namespace

TextDatabase TextDatabase::parse(std::string_view content) {
    // Left in place, the mark would become part of the first cell and the check for "key" would
    // fail.
    if (content.starts_with(Utf8ByteOrderMark)) {
        content.remove_prefix(Utf8ByteOrderMark.size());
    }
    TextDatabase database;
    std::vector<int> columns;
    bool headerSeen = false;
    std::istringstream lines{std::string(content)};
    for (std::string line; std::getline(lines, line);) {
        // `getline` cuts at the line feed only, so a CRLF file would leave a carriage return in
        // the last cell.
        if (line.ends_with('\r')) {
            line.pop_back();
        }
        // Skipped before the header too, so a key cannot begin with '#'.
        if (line.empty() || line.front() == '#') {
            continue;
        }
        const std::vector<std::string_view> cells = cellsOf(line);
        if (!headerSeen) {
            if (cells.front() != "key") {
                throw Failure(error::TypeMismatch, "texts file: the header row must start with key",
                              std::string(Source));
            }
            for (std::size_t i = 1; i < cells.size(); ++i) {
                const int language = languageOf(cells[i]);
                // A second column of a language would silently replace the texts of the first.
                if (std::find(columns.begin(), columns.end(), language) != columns.end()) {
                    throw Failure(
                        error::TypeMismatch,
                        "texts file: the language " + std::to_string(language) + " has two columns",
                        std::string(Source));
                }
                columns.push_back(language);
                // Registered even if no row has a text for it.
                database.addLanguage(language);
            }
            headerSeen = true;
            continue;
        }
        // Cell i belongs to `columns[i - 1]`, as cell 0 is the key. With the header key, 7, 9, the
        // row "a", "x", "" stores only "x" for 7. Cells beyond the header are ignored, and for a
        // repeated key the later non-empty cell wins.
        for (std::size_t i = 1; i < cells.size() && i <= columns.size(); ++i) {
            if (!cells[i].empty()) {
                database.set(std::string(cells.front()), columns[i - 1], std::string(cells[i]));
            }
        }
    }
    // Reached with empty content or with nothing but comments and blank lines.
    if (!headerSeen) {
        throw Failure(error::TypeMismatch, "texts file: no header row", std::string(Source));
    }
    return database;
}

TextDatabase TextDatabase::load(const std::string& path) {
    const std::optional<std::string> content = readFileContent(path);
    if (!content) {
        throw Failure(FileNotFound, "texts file not found: " + path, std::string(Source));
    }
    return parse(*content);
}

void TextDatabase::set(const std::string& key, int language, std::string text) {
    addLanguage(language);
    texts_[key][language] = std::move(text);
}

std::string TextDatabase::text(const std::string& key, int language) const {
    const auto entry = texts_.find(key);
    if (entry != texts_.end()) {
        const auto text = entry->second.find(language);
        if (text != entry->second.end()) {
            return text->second;
        }
    }
    throw Failure(InvalidArgument,
                  "no text for the key " + key + " in the language " + std::to_string(language),
                  std::string(Source));
}

// Keeps the languages free of duplicates, in the order first seen.
void TextDatabase::addLanguage(int language) {
    if (std::find(languages_.begin(), languages_.end(), language) == languages_.end()) {
        languages_.push_back(language);
    }
}

}  // namespace mervane::qt
