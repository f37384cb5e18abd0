#pragma once

#include <cstddef>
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

}  // namespace mervane
