#pragma once

#include <optional>
#include <string>

#include "base/Export.h"

namespace mervane {

// The whole content of `file`, byte for byte; nothing when the file cannot be opened or a read
// fails before its end.
MERVANE_EXPORT std::optional<std::string> readFileContent(const std::string& file);

// Gives `file` the content `content` in one step: the content goes to `file` + ".tmp" in the
// same folder, which is then renamed over `file`, so that a failure at any point leaves either
// the old file or the new one, never a part of either, and no temporary file behind. A
// read-only file stays as it is. True when the file holds the new content.
MERVANE_EXPORT bool replaceFileContent(const std::string& file, const std::string& content);

}  // namespace mervane
