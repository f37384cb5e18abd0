#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace mervane {

// Hashes text of any string type alike, so that a map keyed by strings is searched with a view.
// Not noexcept on purpose: libstdc++ then keeps each key's hash in its node, and a lookup compares
// hashes before names instead of hashing every key it passes in the bucket's chain again (a
// gateway's maps hold thousands of names that differ only at their ends).
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
        return std::hash<std::string_view>{}(text);
    }
};

// A map by name for the lookups of every pass (variables, topics): a hash and one comparison,
// where an ordered map compares long names that share their prefix a dozen times.
template <typename Value>
using TextMap = std::unordered_map<std::string, Value, TextHash, std::equal_to<>>;

}  // namespace mervane
