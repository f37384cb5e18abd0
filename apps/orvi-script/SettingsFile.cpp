#include "SettingsFile.h"

#include <algorithm>

#include "base/FileContent.h"

namespace mervane::script {
namespace {

IniFile load(const std::string& file) {
    return IniFile(readFileContent(file).value_or(""));
}

void store(const std::string& file, const IniFile& settings) {
    replaceFileContent(file, settings.content());
}

}  // namespace

void writeSetting(const std::string& file, const std::string& section, const std::string& key,
                  const std::string& value) {
    IniFile settings = load(file);
    settings.setValue(section, key, value);
    store(file, settings);
}

void appendSettingLine(const std::string& file, const std::string& text) {
    IniFile settings = load(file);
    settings.appendLine(text);
    store(file, settings);
}

std::vector<SettingEntry> readSettings(const std::string& file) {
    return load(file).entries();
}

std::vector<SettingEntry> changedSettings(const std::vector<SettingEntry>& before,
                                          const std::vector<SettingEntry>& after) {
    std::vector<SettingEntry> changed;
    for (const SettingEntry& entry : after) {
        const bool known = std::any_of(before.begin(), before.end(), [&](const SettingEntry& old) {
            return IniFile::sameName(old.section, entry.section) &&
                   IniFile::sameName(old.key, entry.key) && old.value == entry.value;
        });
        if (!known) {
            changed.push_back(entry);
        }
    }
    return changed;
}

}  // namespace mervane::script
