#pragma once

#include <string>

#include "settings/IniFile.h"

namespace mervane::script {

// The runner's own access to the settings file: it writes what a scenario's `setting` lines
// say, by the same profile rules as the control.

// Writes KEY=VALUE into `section` of `file`, creating the file and the section when missing
// and replacing the key's value when the key is there.
void writeSetting(const std::string& file, const std::string& section, const std::string& key,
                  const std::string& value);

// Appends `text` to `file` as a line of its own.
void appendSettingLine(const std::string& file, const std::string& text);

}  // namespace mervane::script
