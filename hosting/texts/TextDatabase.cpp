/*
 * Reads tab-separated texts into a map from key to language to text. `load` fetches the file and
 * hands it to `parse`, which checks each line, takes the languages from the header row and stores
 * the rows through `set`. `addLanguage` keeps `languages_` free of duplicates and in the order of
 * arrival, and `text` fails when there is no entry instead of falling back to another language.
 */
#include "hosting/texts/TextDatabase.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <optional>
#include <sstream>

#include "base/Failure.h"
#include "base/FileContent.h"
#include "base/Utf8.h"

namespace mervane::textdb {
namespace {

constexpr std::string_view Utf8ByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view Source = "TextDatabase";

// The cells are views into `line` and last only as long as it does. There is at least one, and
// empty ones are kept: "a<TAB><TAB>b" gives "a", "" and "b", so a cell's position still tells its
// column.
std::vector<std::string_view> cellsOf(std::string_view line) {
    std::vector<std::string_view> cells;
    for (std::size_t start = 0;;) {
        const std::size_t tab = line.find('\t', start);
        // Without a further tab the length is far too large, and `substr` cuts it to the rest of
        // the line.
        cells.push_back(line.substr(start, tab - start));
        if (tab == std::string_view::npos) {
            return cells;
        }
        start = tab + 1;
    }
}

Failure badLine(const std::string& name, int line, const std::string& what) {
    return Failure(error::TypeMismatch, name + ", line " + std::to_string(line) + ": " + what,
                   std::string(Source));
}

int languageOf(std::string_view cell, const std::string& name, int line) {
    int language = 0;
    const auto [end, error] = std::from_chars(cell.data(), cell.data() + cell.size(), language);
    // The number must fill the whole cell: "1031x" stops early, " 1031" fails on the space, and a
    // number too large for an int is an error as well.
    if (error != std::errc() || end != cell.data() + cell.size() || cell.empty()) {
        throw badLine(name, line, "the column \"" + std::string(cell) + "\" is no language number");
    }
    return language;
}

// Refuses a line that is not UTF-8, naming the line and the column of its first bad byte.
void requireUtf8(std::string_view line, const std::string& name, int number) {
    for (std::size_t offset = 0; offset < line.size();) {
        const std::size_t length = utf8SequenceAt(line, offset);
        if (length == 0) {
            char hex[3];
            // The cast keeps a byte above 0x7F from becoming a negative int, which would print
            // more than the two digits `hex` has room for.
            std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned char>(line[offset]));
            // The column counts bytes from 1: a bad byte right after a two-byte letter at the
            // start is at column 3.
            throw badLine(name, number,
                          "not UTF-8 text (the byte 0x" + std::string(hex) + " at column " +
                              std::to_string(offset + 1) + "); save the file as UTF-8");
        }
        offset += length;
    }
}

}  // namespace

TextDatabase TextDatabase::parse(std::string_view content, const std::string& name) {
    // Left in place, the mark would be part of the first cell, and the header would not start with
    // "key".
    if (content.starts_with(Utf8ByteOrderMark)) {
        content.remove_prefix(Utf8ByteOrderMark.size());
    }
    TextDatabase database;
    std::vector<int> columns;
    // The line of each key, kept apart from the texts because a row with only empty cells stores
    // no text but still takes its key.
    std::map<std::string, int, std::less<>> keyLines;
    bool headerSeen = false;
    std::istringstream lines{std::string(content)};
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
        // Skipped lines count too, so messages give the line as an editor shows it.
        ++number;
        // `getline` removes only the line feed; the carriage return would end up in the last cell.
        if (line.ends_with('\r')) {
            line.pop_back();
        }
        // Comes before the skipping, so comment lines must be UTF-8 too.
        requireUtf8(line, name, number);
        if (line.empty() || line.front() == '#') {
            continue;
        }
        const std::vector<std::string_view> cells = cellsOf(line);
        if (!headerSeen) {
            if (cells.front() != "key") {
                throw badLine(name, number, "the header row must start with key");
            }
            for (std::size_t i = 1; i < cells.size(); ++i) {
                const int language = languageOf(cells[i], name, number);
                if (std::find(columns.begin(), columns.end(), language) != columns.end()) {
                    throw badLine(name, number,
                                  "the language " + std::to_string(language) + " has two columns");
                }
                columns.push_back(language);
                // Added from the header, so a column without a single text still counts as a
                // language.
                database.addLanguage(language);
            }
            headerSeen = true;
            continue;
        }
        const std::string key(cells.front());
        // `emplace` leaves an existing entry alone, so `earlier` gives the line where the key
        // first stood.
        if (const auto [earlier, added] = keyLines.emplace(key, number); !added) {
            throw badLine(
                name, number,
                "the key " + key + " is there already, on line " + std::to_string(earlier->second));
        }
        // Under "key", 1031, 1033, cell 1 belongs to `columns[0]`, that is 1031. A short row
        // leaves the remaining languages without a text; cells beyond the header are ignored.
        for (std::size_t i = 1; i < cells.size() && i <= columns.size(); ++i) {
            if (!cells[i].empty()) {
                database.set(key, columns[i - 1], std::string(cells[i]));
            }
        }
    }
    if (!headerSeen) {
        throw Failure(error::TypeMismatch, name + ": no header row", std::string(Source));
    }
    return database;
}

TextDatabase TextDatabase::load(const std::string& path) {
    const std::optional<std::string> content = readFileContent(path);
    if (!content) {
        throw Failure(error::FileNotFound, "texts file not found: " + path, std::string(Source));
    }
    return parse(*content, "texts file " + path);
}

void TextDatabase::set(const std::string& key, int language, std::string text) {
    // Keeps every language that has a text in `languages_`.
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
    throw Failure(error::InvalidArgument,
                  "no text for the key " + key + " in the language " + std::to_string(language),
                  std::string(Source));
}

void TextDatabase::addLanguage(int language) {
    if (std::find(languages_.begin(), languages_.end(), language) == languages_.end()) {
        languages_.push_back(language);
    }
}

}  // namespace mervane::textdb
