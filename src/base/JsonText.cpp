/*
 * Writes JSON onto the end of a caller's string, without checking that the calls come in a valid
 * order. Each member's value needs a key() before it, because only key() places commas and colons
 * and the value methods append bare text. One flag, first_, serves any depth of nesting, since an
 * inner object is itself a member of the one around it. Keys and text values alike are escaped by
 * appendJsonString().
 */
#include "base/JsonText.h"

#include <charconv>

#include "base/Utf8.h"

namespace mervane {
namespace {

template <typename Number>
void appendNumber(std::string& out, Number value) {
    // The longest 64-bit number, -9223372036854775808, takes 20 characters, so to_chars has room
    // for any value passed here.
    char digits[24];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, end);
}

// Printable ASCII other than the quote and the backslash.
bool standsAsItIs(unsigned char byte) {
    return byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\';
}

}  // namespace

void appendJsonString(std::string& out, std::string_view text) {
    static constexpr char Hex[] = "0123456789abcdef";
    out += '"';
    std::size_t offset = 0;
    while (offset < text.size()) {
        // A run of bytes that stand as they are goes in at once.
        const std::size_t run = offset;
        while (offset < text.size() && standsAsItIs(static_cast<unsigned char>(text[offset]))) {
            ++offset;
        }
        out.append(text, run, offset - run);
        if (offset == text.size()) {
            break;
        }
        const auto byte = static_cast<unsigned char>(text[offset]);
        if (byte >= 0x80) {
            const std::size_t length = utf8SequenceAt(text, offset);
            if (length == 0) {
                out += "\xEF\xBF\xBD";
                // Only the one bad byte is passed over and the next is tried afresh: C3 41 becomes
                // U+FFFD and then A.
                ++offset;
            } else {
                out.append(text, offset, length);
                offset += length;
            }
            continue;
        }
        if (byte == '"' || byte == '\\') {
            out += '\\';
            out += static_cast<char>(byte);
        } else if (byte == '\n') {
            out += "\\n";
        } else if (byte == '\r') {
            out += "\\r";
        } else if (byte == '\t') {
            out += "\\t";
        } else {
            // The other control characters.
            out += "\\u00";
            // Each half of the byte gives one digit: 0x1F ends in 1f, and 0x7F, which also lands
            // here, in 7f.
            out += Hex[byte >> 4];
            out += Hex[byte & 0xF];
        }
        ++offset;
    }
    out += '"';
}

JsonText& JsonText::beginObject() {
    out_ += '{';
    first_ = true;
    return *this;
}

JsonText& JsonText::endObject() {
    out_ += '}';
    // The object just closed was a member's value, so the next key in the object around it needs a
    // comma.
    first_ = false;
    return *this;
}

JsonText& JsonText::key(std::string_view name) {
    if (!first_) {
        out_ += ',';
    }
    first_ = false;
    appendJsonString(out_, name);
    out_ += ':';
    return *this;
}

JsonText& JsonText::string(std::string_view text) {
    appendJsonString(out_, text);
    return *this;
}

JsonText& JsonText::number(std::int64_t value) {
    appendNumber(out_, value);
    return *this;
}

JsonText& JsonText::number(std::uint64_t value) {
    appendNumber(out_, value);
    return *this;
}

JsonText& JsonText::boolean(bool value) {
    out_ += value ? "true" : "false";
    return *this;
}

JsonText& JsonText::null() {
    out_ += "null";
    return *this;
}

}  // namespace mervane
