// The text database: a file with a header row gives, for every key and language, the text of
// the last row that has one; the same file with CR LF line ends reads the same; a file without
// a proper header fails as a `Failure`.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "FuzzCheck.h"
#include "base/Failure.h"
#include "hosting/texts/TextDatabase.h"

namespace {

using mervane::fuzz::check;
using mervane::textdb::TextDatabase;

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end - start));
        if (end == std::string_view::npos) {
            return parts;
        }
        start = end + 1;
    }
}

// What each key has in each language, read row by row as the file describes it.
std::map<std::pair<std::string, int>, std::string> textsOf(std::string_view content,
                                                           const std::vector<int>& columns) {
    std::map<std::pair<std::string, int>, std::string> texts;
    bool header = true;
    for (std::string_view line : split(content, '\n')) {
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        if (line.empty() || line.front() == '#') {
            continue;
        }
        const auto cells = split(line, '\t');
        if (!std::exchange(header, false)) {
            for (std::size_t i = 1; i < cells.size() && i <= columns.size(); ++i) {
                if (!cells[i].empty()) {
                    texts[{std::string(cells[0]), columns[i - 1]}] = std::string(cells[i]);
                }
            }
        }
    }
    return texts;
}

// `content` with CR LF for each line end that is a bare LF.
std::string withCrLf(std::string_view content) {
    std::string result;
    for (std::size_t i = 0; i < content.size(); ++i) {
        if (content[i] == '\n' && (i == 0 || content[i - 1] != '\r')) {
            result += '\r';
        }
        result += content[i];
    }
    return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    std::string_view content(reinterpret_cast<const char*>(bytes), size);
    TextDatabase database;
    try {
        database = TextDatabase::parse(content);
    } catch (const mervane::Failure&) {
        return 0;
    }
    const std::vector<int> columns = database.languages();
    if (content.starts_with("\xEF\xBB\xBF")) {
        content.remove_prefix(3);
    }
    const TextDatabase crlf = TextDatabase::parse(withCrLf(content));
    check(crlf.languages() == columns, "CR LF line ends give the same languages");
    for (const auto& [place, text] : textsOf(content, columns)) {
        check(database.text(place.first, place.second) == text, "each text is the last row's");
        check(crlf.text(place.first, place.second) == text, "CR LF line ends give the same texts");
    }
    return 0;
}
