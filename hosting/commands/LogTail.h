#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace mervane::hosting {

// `text` with every byte that does not belong to a valid UTF-8 sequence as U+FFFD.
std::string validUtf8(std::string_view text);

// The text split into lines, without their line ends ("\n" or "\r\n"); a last line without a
// line end counts too.
std::vector<std::string> splitLines(std::string_view text);

// The last `count` lines of `file` or fewer, oldest first, without line ends, as valid UTF-8;
// none when the file does not exist or cannot be read. It reads the file from its end, so a
// long log costs only what the lines hold.
std::vector<std::string> lastLines(const std::string& file, std::size_t count);

}  // namespace mervane::hosting
