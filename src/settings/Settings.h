#pragma once

#include <functional>
#include <string>

#include "base/Export.h"
#include "base/Int16.h"
#include "log/ErrorReport.h"

namespace mervane {

// The integer of `key` in `section` of the settings file `file`; -1 when the file, the section
// or the key is missing. Failures are reported on behalf of `origin`.
Int16 LoadIniInteger(const std::string& section, const std::string& key, const std::string& file,
                     const ReportOrigin& origin = {});

// The text of `key`, cut to 254 characters; empty when the file, the section or the key is
// missing.
std::string LoadIniString(const std::string& section, const std::string& key,
                          const std::string& file, const ReportOrigin& origin = {});

// Writes `value` as the text of `key`, creating the file, the section and the key as needed.
void SaveIni(Int16 value, const std::string& section, const std::string& key,
             const std::string& file, const ReportOrigin& origin = {});

// Hears of every value `SaveIni` is given to write; the scripted runner traces them. Without a
// listener nobody is told.
using SettingsWriteListener = std::function<void(const std::string& section, const std::string& key,
                                                 const std::string& value)>;
MERVANE_EXPORT void listenToSettingsWrites(SettingsWriteListener listener);

}  // namespace mervane
