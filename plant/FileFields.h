#pragma once

#include <optional>
#include <string>

#include "plant/JsonFields.h"

namespace mervane::plant {

// The file that `key` names, resolved from `folder` and checked to be readable; nothing when the
// key is not given. Fails at the key when the file cannot be read.
std::optional<std::string> readableFile(const JsonFields& fields, const char* key,
                                        const std::string& folder);

// The first line of the file at `path` (named by `key`), without its line end: a secret such as
// a password or a token. Fails at the key when the file has no line to read.
std::string firstLineOf(const JsonFields& fields, const char* key, const std::string& path);

}  // namespace mervane::plant
