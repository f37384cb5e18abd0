#pragma once

#include <string>

namespace mervane::script {

// Whether `pattern` matches the whole of `line`: `*` stands for any run of characters (none
// included), `?` for one character (a UTF-8 sequence), everything else for itself.
bool matchesPattern(const std::string& pattern, const std::string& line);

}  // namespace mervane::script
