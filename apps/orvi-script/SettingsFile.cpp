#include "SettingsFile.h"

#include <algorithm>
#include <fstream>
#include <optional>

#include "Words.h"

namespace mervane::script {
namespace {

std::vector<std::string> fileLines(const std::string& file) {
    std::vector<std::string> lines;
    std::ifstream in(file, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    return lines;
}

void writeLines(const std::string& file, const std::vector<std::string>& lines) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    for (const auto& line : lines) {
        out << line << '\n';
    }
}

bool sameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

// The section named by a line "[NAME]", if the line is one.
std::optional<std::string> sectionOf(const std::string& line) {
    const std::string text = trimmed(line);
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
        return trimmed(text.substr(1, text.size() - 2));
    }
    return std::nullopt;
}

// The key and value of a line "KEY=VALUE", if the line is one.
std::optional<std::pair<std::string, std::string>> entryOf(const std::string& line) {
    const auto equals = line.find('=');
    if (equals == std::string::npos || trimmed(line).starts_with(";")) {
        return std::nullopt;
    }
    return std::make_pair(trimmed(line.substr(0, equals)), trimmed(line.substr(equals + 1)));
}

}  // namespace

void writeSetting(const std::string& file, const std::string& section, const std::string& key,
                  const std::string& value) {
    auto lines = fileLines(file);
    const std::string entry = key + "=" + value;
    // Where a new key goes: after the last line of the section that is not blank.
    std::optional<std::size_t> insertAt;
    bool inSection = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (const auto name = sectionOf(lines[i])) {
            inSection = sameName(*name, section);
            if (inSection) {
                insertAt = i + 1;
            }
            continue;
        }
        if (!inSection) {
            continue;
        }
        if (const auto found = entryOf(lines[i]); found && sameName(found->first, key)) {
            lines[i] = entry;
            writeLines(file, lines);
            return;
        }
        if (!trimmed(lines[i]).empty()) {
            insertAt = i + 1;
        }
    }
    if (insertAt) {
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(*insertAt), entry);
    } else {
        lines.push_back("[" + section + "]");
        lines.push_back(entry);
    }
    writeLines(file, lines);
}

void appendSettingLine(const std::string& file, const std::string& text) {
    auto lines = fileLines(file);
    lines.push_back(text);
    writeLines(file, lines);
}

std::vector<SettingEntry> readSettings(const std::string& file) {
    std::vector<SettingEntry> entries;
    std::string section;
    for (const auto& line : fileLines(file)) {
        if (const auto name = sectionOf(line)) {
            section = *name;
        } else if (const auto found = entryOf(line)) {
            entries.push_back({section, found->first, found->second});
        }
    }
    return entries;
}

std::vector<SettingEntry> changedSettings(const std::vector<SettingEntry>& before,
                                          const std::vector<SettingEntry>& after) {
    std::vector<SettingEntry> changed;
    for (const SettingEntry& entry : after) {
        const bool known = std::any_of(before.begin(), before.end(), [&](const SettingEntry& old) {
            return sameName(old.section, entry.section) && sameName(old.key, entry.key) &&
                   old.value == entry.value;
        });
        if (!known) {
            changed.push_back(entry);
        }
    }
    return changed;
}

}  // namespace mervane::script
