#pragma once

#include <string>
#include <vector>

#include "settings/IniFile.h"

namespace mervane::script {

// The runner's own access to the settings file: it writes what a scenario's `setting` lines
// say, and reads back what the control wrote, by the same profile rules as the control.
using SettingEntry = IniFile::Entry;

// Writes KEY=VALUE into `section` of `file`, creating the file and the section when missing
// and replacing the key's value when the key is there.
void writeSetting(const std::string& file, const std::string& section, const std::string& key,
                  const std::string& value);

// Appends `text` to `file` as a line of its own.
void appendSettingLine(const std::string& file, const std::string& text);

// Every KEY=VALUE line of `file` with its section, in file order; nothing when it is missing.
std::vector<SettingEntry> readSettings(const std::string& file);

// The entries of `after` that `before` does not hold with the same value.
std::vector<SettingEntry> changedSettings(const std::vector<SettingEntry>& before,
                                          const std::vector<SettingEntry>& after);

}  // namespace mervane::script
