#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace mervane {

// The length of the UTF-8 sequence that starts at `offset`, or 0 when the bytes there are no
// well-formed character (a stray continuation byte, a cut sequence, an overlong form, a
// surrogate or a number past U+10FFFF), as a Latin-1 or Windows-1252 file has them.
inline std::size_t utf8SequenceAt(std::string_view text, std::size_t offset) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[offset + i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) {
        return 1;
    }
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;  // the allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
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
    if (offset + length > text.size() || byte(1) < low || byte(1) > high) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) {
            return 0;
        }
    }
    return length;
}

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

// Raises the letters of a text byte by byte, as `utf8UpperCase` below describes: each byte in
// turn, with what the byte before it leaves to its successor.
class Utf8Raiser {
  public:
    explicit Utf8Raiser(std::string_view text) : text_(text) {}

    char raised(std::size_t i) {
        const auto byte = static_cast<unsigned char>(text_[i]);
        if (afterLatin1Lead_) {
            // U+00E0..U+00FE are C3 A0..C3 BE; their capitals lie 0x20 lower. U+00F7 is ÷.
            afterLatin1Lead_ = false;
            return static_cast<char>(byte >= 0xA0 && byte <= 0xBE && byte != 0xB7 ? byte - 0x20
                                                                                  : byte);
        }
        if (byte >= 'a' && byte <= 'z') {
            return static_cast<char>(byte - 'a' + 'A');
        }
        afterLatin1Lead_ = byte == 0xC3 && i + 1 < text_.size();
        return static_cast<char>(byte);
    }

  private:
    std::string_view text_;
    bool afterLatin1Lead_ = false;
};

// The text in capitals, for names compared without regard to letter case: the letters a to z
// and the small letters of Latin-1 (à to þ, the umlauts among them) are raised; everything else,
// ß included, stays as it is.
inline std::string utf8UpperCase(std::string_view text) {
    std::string upper(text.size(), '\0');
    Utf8Raiser raiser(text);
    for (std::size_t i = 0; i < text.size(); ++i) {
        upper[i] = raiser.raised(i);
    }
    return upper;
}

// Whether the two texts are equal in capitals, without making either.
inline bool utf8EqualInCapitals(std::string_view left, std::string_view right) {
    if (left.size() != right.size()) {
        return false;
    }
    Utf8Raiser leftRaiser(left);
    Utf8Raiser rightRaiser(right);
    for (std::size_t i = 0; i < left.size(); ++i) {
        if (leftRaiser.raised(i) != rightRaiser.raised(i)) {
            return false;
        }
    }
    return true;
}

}  // namespace mervane
