/*
 * Holds the text of a settings file as a list of lines, each with its own line end, so that
 * joining them gives back the text as read apart from the values set. Reading and setting a value
 * both go through one search, which yields the key's line or else the place where a new key
 * belongs. Comments, blank lines and unknown lines are kept as they are.
 */
#include "settings/IniFile.h"

#include <algorithm>

#include "base/TextTools.h"

namespace mervane {
namespace {

// The name of the section that a line "[name]" opens.
std::optional<std::string_view> sectionName(std::string_view line) {
    const std::string_view text = trimmed(line);
    if (text.empty() || text.front() != '[') {
        return std::nullopt;
    }
    // Text after the bracket is ignored, and a missing bracket is tolerated: "[Main" names the
    // section "Main", because `substr` with `npos` takes the rest.
    const std::string_view inner = text.substr(1);
    return trimmed(inner.substr(0, inner.find(']')));
}

bool isComment(std::string_view line) {
    const std::string_view text = trimmed(line);
    return !text.empty() && text.front() == ';';
}

// The key of a line "key=value"; nothing for comments and lines without an equals sign.
std::optional<std::string_view> keyName(std::string_view line) {
    // The first equals sign divides the line, so "a=b=c" has the key "a" and the value "b=c".
    const auto equals = line.find('=');
    if (equals == std::string_view::npos || isComment(line)) {
        return std::nullopt;
    }
    return trimmed(line.substr(0, equals));
}

std::string_view unquoted(std::string_view value) {
    // Only a matching pair is removed; the size check keeps a single quote character from counting
    // as both ends.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

}  // namespace

IniFile::IniFile(std::string_view content) {
    bool lineEndSeen = false;
    while (!content.empty()) {
        const auto newline = content.find('\n');
        std::string_view text = content.substr(0, newline);
        std::string end;
        if (newline != std::string_view::npos) {
            const bool crlf = !text.empty() && text.back() == '\r';
            end = crlf ? "\r\n" : "\n";
            text.remove_suffix(crlf ? 1 : 0);
            content.remove_prefix(newline + 1);
            // The first complete line decides the line end that inserted lines get.
            if (!lineEndSeen) {
                newLineEnd_ = end;
                lineEndSeen = true;
            }
        } else {
            // A CR at the very end is the line end of a CR LF cut short, not part of the line.
            if (text.ends_with('\r')) {
                text.remove_suffix(1);
                end = "\r";
            }
            content = {};
        }
        lines_.push_back({std::string(text), std::move(end)});
    }
}

// Finds the first section of that name and the first such key in it; later duplicates are not
// looked at. `lastSectionLine` moves from the header to each key line passed, but not over
// comments or blanks, so a new key lands before those that trail the section.
IniFile::Place IniFile::find(std::string_view section, std::string_view key) const {
    Place place;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const std::string& text = lines_[i].text;
        if (const auto name = sectionName(text)) {
            if (place.lastSectionLine) {
                break;  // the end of the section looked for
            }
            if (equalsIgnoringCase(*name, section)) {
                place.lastSectionLine = i;
            }
        } else if (place.lastSectionLine) {
            if (const auto name = keyName(text)) {
                place.lastSectionLine = i;
                if (equalsIgnoringCase(*name, key)) {
                    place.keyLine = i;
                    break;
                }
            }
        }
    }
    return place;
}

std::optional<std::string> IniFile::value(std::string_view section, std::string_view key) const {
    const Place place = find(section, key);
    if (!place.keyLine) {
        return std::nullopt;
    }
    const std::string_view line = lines_[*place.keyLine].text;
    // Trimming comes before unquoting, so blanks inside the quotes survive.
    return std::string(unquoted(trimmed(line.substr(line.find('=') + 1))));
}

void IniFile::setValue(std::string_view section, std::string_view key, std::string_view value) {
    const Place place = find(section, key);
    if (place.keyLine) {
        std::string& text = lines_[*place.keyLine].text;
        // Keeps the key's spelling and the blanks after the equals sign: "Level = 3" set to 5
        // becomes "Level = 5". When no value follows, the search gives `npos`, and `min` turns
        // that into an append at the end of the line.
        const auto valueStart = text.find_first_not_of(" \t", text.find('=') + 1);
        text.replace(std::min(valueStart, text.size()), std::string::npos, value);
        return;
    }
    std::string keyLine = std::string(key).append("=").append(value);
    if (place.lastSectionLine) {
        insertLine(*place.lastSectionLine + 1, std::move(keyLine));
        return;
    }
    // The header must go in first, since each call appends at the end the list has by then.
    insertLine(lines_.size(), std::string("[").append(section).append("]"));
    insertLine(lines_.size(), std::move(keyLine));
}

void IniFile::insertLine(std::size_t position, std::string text) {
    // A last line without a whole line end gets one before a line follows it.
    if (position == lines_.size() && !lines_.empty() && !lines_.back().end.ends_with('\n')) {
        // An empty end takes the file's usual one, and a lone CR is completed to CR LF. Only the
        // last line can lack a whole end, so insertions further up need no such repair.
        lines_.back().end = lines_.back().end.empty() ? newLineEnd_ : "\r\n";
    }
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(position),
                  Line{std::move(text), newLineEnd_});
}

std::string IniFile::content() const {
    std::string text;
    for (const Line& line : lines_) {
        text += line.text;
        text += line.end;
    }
    return text;
}

}  // namespace mervane
