#include "hosting/commands/LogTail.h"

#include <algorithm>
#include <fstream>

namespace mervane::hosting {
namespace {

constexpr std::string_view Replacement = "\xEF\xBF\xBD";
constexpr std::streamoff Chunk = 16 * 1024;

// The length of the valid UTF-8 sequence at the start of `text`; 0 when there is none.
std::size_t sequenceLength(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead < 0x80) {
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (text.size() < length || byte(1) < low || byte(1) > high) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF) {
            return 0;
        }
    }
    return length;
}

}  // namespace

std::string validUtf8(std::string_view text) {
    std::string valid;
    valid.reserve(text.size());
    while (!text.empty()) {
        const std::size_t length = sequenceLength(text);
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
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.push_back(validUtf8(line));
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
    std::streamoff start = size;
    while (start > 0) {
        const std::streamoff from = std::max<std::streamoff>(0, start - Chunk);
        std::string chunk(static_cast<std::size_t>(start - from), '\0');
        in.seekg(from);
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        tail.insert(0, chunk);
        start = from;
        const std::string_view body(tail.data(), tail.size() - (tail.ends_with('\n') ? 1 : 0));
        if (static_cast<std::size_t>(std::count(body.begin(), body.end(), '\n')) >= count) {
            break;
        }
    }
    std::vector<std::string> lines = splitLines(tail);
    if (lines.size() > count) {
        lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(count));
    }
    return lines;
}

}  // namespace mervane::hosting
