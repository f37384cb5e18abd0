/*
 * Limits how large a message may be and turns the start of a bad one into printable text for a
 * report.
 */
#include "backends/mqtt/BadPayloads.h"

#include <algorithm>

namespace mervane::mqtt {
namespace {

constexpr std::size_t LeastBound = 64 * 1024;
constexpr std::size_t BytesPerElement = 16;
constexpr std::size_t ExcerptBytes = 40;

}  // namespace

std::size_t payloadBound(std::size_t largestBlockElements) {
    // The element term takes over above 4096 elements, where 16 * 4096 reaches 65536.
    return std::max(LeastBound, BytesPerElement * largestBlockElements);
}

std::string payloadExcerpt(std::string_view payload) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string excerpt;
    for (const char c : payload.substr(0, ExcerptBytes)) {
        // Without the cast, a byte from 0x80 up could be a negative char and index outside Hex.
        const auto code = static_cast<unsigned char>(c);
        if (code >= 0x20 && code <= 0x7e) {
            excerpt += c;
        } else {
            excerpt += {'\\', 'x', Hex[code >> 4], Hex[code & 0xf]};
        }
    }
    return excerpt;
}

}  // namespace mervane::mqtt
