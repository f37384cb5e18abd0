#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace mervane {

// Where the character numbered `index` (counting from 0) of a UTF-8 text begins, in bytes; the
// text's size when the text has no such character. Positions in texts count characters, and a
// character is a lead byte with the continuation bytes that follow it.
inline std::size_t utf8Offset(std::string_view text, std::size_t index) {
    std::size_t characters = 0;
    for (std::size_t offset = 0; offset < text.size(); ++offset) {
        const bool continuation = (static_cast<unsigned char>(text[offset]) & 0xC0) == 0x80;
        if (!continuation && characters++ == index) {
            return offset;
        }
    }
    return text.size();
}

// The text in capitals, for names compared without regard to letter case: the letters a to z
// and the small letters of Latin-1 (à to þ, the umlauts among them) are raised; everything else,
// ß included, stays as it is.
inline std::string utf8UpperCase(std::string_view text) {
    std::string upper(text);
    for (std::size_t i = 0; i < upper.size(); ++i) {
        const auto byte = static_cast<unsigned char>(upper[i]);
        if (byte >= 'a' && byte <= 'z') {
            upper[i] = static_cast<char>(byte - 'a' + 'A');
        } else if (byte == 0xC3 && i + 1 < upper.size()) {
            // U+00E0..U+00FE are C3 A0..C3 BE; their capitals lie 0x20 lower. U+00F7 is ÷.
            const auto next = static_cast<unsigned char>(upper[i + 1]);
            if (next >= 0xA0 && next <= 0xBE && next != 0xB7) {
                upper[i + 1] = static_cast<char>(next - 0x20);
            }
            ++i;
        }
    }
    return upper;
}

}  // namespace mervane
