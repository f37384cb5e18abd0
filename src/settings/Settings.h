#pragma once

#include <string>

#include "base/Export.h"
#include "base/Int16.h"
#include "log/ErrorReport.h"
#include "ports/SettingsListener.h"

namespace mervane {

// The integer of `key` in `section` of the settings file `file`; -1 when the file, the section
// or the key is missing. Failures are reported on behalf of `origin`.
MERVANE_EXPORT Int16 LoadIniInteger(const std::string& section, const std::string& key,
                                    const std::string& file, const ReportOrigin& origin = {});

// The text of `key`, cut to 254 characters; empty when the file, the section or the key is
// missing.
MERVANE_EXPORT std::string LoadIniString(const std::string& section, const std::string& key,
                                         const std::string& file, const ReportOrigin& origin = {});

// Writes `value` as the text of `key`, creating the file, the section and the key as needed, and
// tells `listener` of it first. Writes of the controls of a process are made one at a time, so
// that two controls writing one file at once lose neither value; the file is replaced in one step.
// When `file` is a symbolic link, the file it links to is replaced and the link is kept.
MERVANE_EXPORT void SaveIni(Int16 value, const std::string& section, const std::string& key,
                            const std::string& file, const ReportOrigin& origin = {},
                            const SettingsWriteListener& listener = {});

}  // namespace mervane
