/*
 * Fetches the end of a log by reading chunks backwards, then cuts the text into lines and cleans
 * each one. The bytes stay raw until the lines are cut, because a chunk border may fall inside a
 * UTF-8 sequence.
 */
#include "hosting/commands/LogTail.h"

#include <algorithm>
#include <fstream>

#include "base/Utf8.h"

namespace mervane::hosting {
namespace {

constexpr std::string_view Replacement = "\xEF\xBF\xBD";
constexpr std::streamoff Chunk = 16 * 1024;

}  // namespace

std::string validUtf8(std::string_view text) {
    std::string valid;
    valid.reserve(text.size());
    while (!text.empty()) {
        const std::size_t length = utf8SequenceAt(text, 0);
        // Only one byte is dropped, since the next may start a valid sequence; three bad bytes in
        // a row give three replacements.
        if (length == 0) {
            valid += Replacement;
            text.remove_prefix(1);
        } else {
            valid += text.substr(0, length);
            text.remove_prefix(length);
        }
    }
    return valid;
}

std::vector<std::string> splitLines(std::string_view text) {
    std::vector<std::string> lines;
    // "a\n\nb\n" gives "a", "" and "b": an empty line is kept, but the final line end adds none.
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.push_back(validUtf8(line));
        // Without this exit `end + 1` would wrap to 0, nothing would be removed and the loop would
        // not end.
        if (end == std::string_view::npos) {
            break;
        }
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::vector<std::string> lastLines(const std::string& file, std::size_t count) {
    std::ifstream in(file, std::ios::binary);
    if (!in || count == 0) {
        return {};
    }
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    // Read backwards until the text read holds more line ends than lines wanted (the one before
    // the first line wanted), or the file's start.
    std::string tail;
    // If the size cannot be told, `tellg` gives -1, the loop is skipped and the result is empty.
    std::streamoff start = size;
    while (start > 0) {
        // A file of 40000 bytes is read from 23616, then 7232, then 0, as far as needed.
        const std::streamoff from = std::max<std::streamoff>(0, start - Chunk);
        std::string chunk(static_cast<std::size_t>(start - from), '\0');
        in.seekg(from);
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        tail.insert(0, chunk);
        start = from;
        // The final line end closes the last line and must not count. For two lines of "a\nb\nc\n"
        // the body holds two line ends, which is enough.
        const std::string_view body(tail.data(), tail.size() - (tail.ends_with('\n') ? 1 : 0));
        if (static_cast<std::size_t>(std::count(body.begin(), body.end(), '\n')) >= count) {
            break;
        }
    }
    std::vector<std::string> lines = splitLines(tail);
    // After an early stop there is at least one line too many. The first may be cut by the chunk
    // border, and it goes here.
    if (lines.size() > count) {
        lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(count));
    }
    return lines;
}

}  // namespace mervane::hosting
