#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/TextMap.h"

namespace mervane {

// A map by name that is filled once and then only searched: the lookups of every pass in tables
// of thousands of names (a plant's PLC variables). A node map's lookup follows a bucket, the node
// before the one it wants, that node and its name's own allocation, each far from the others in
// memory and out of the cache when a thousand controls take their turns. Here the slots are one
// flat table of hash fragments, small enough to stay in the cache, and the names lie side by
// side in one buffer: a lookup mostly reads one slot, the entry it names (where the name is in
// the buffer, and the value) and the name it compares.
template <typename Value>
class FixedTextMap {
  public:
    FixedTextMap() = default;
    // Of several entries with the same name the first is kept.
    explicit FixedTextMap(std::vector<std::pair<std::string, Value>> entries) {
        slots_.resize(std::bit_ceil(std::max<std::size_t>(2 * entries.size(), 8)));
        mask_ = slots_.size() - 1;
        for (auto& [name, value] : entries) {
            const std::size_t hash = TextHash{}(name);
            Slot& slot = slots_[slotOf(name, hash)];
            if (slot.entry != Empty) {
                continue;
            }
            slot = Slot{fragment(hash), static_cast<std::uint32_t>(entries_.size())};
            entries_.push_back(Entry{static_cast<std::uint32_t>(names_.size()),
                                     static_cast<std::uint32_t>(name.size()), std::move(value)});
            names_ += name;
        }
    }

    // Null when `name` is not in the map.
    const Value* find(std::string_view name) const {
        if (slots_.empty()) {
            return nullptr;
        }
        const Slot& slot = slots_[slotOf(name, TextHash{}(name))];
        return slot.entry == Empty ? nullptr : &entries_[slot.entry].value;
    }

    std::size_t size() const { return entries_.size(); }

  private:
    static constexpr std::uint32_t Empty = UINT32_MAX;
    struct Slot {
        std::uint32_t hash = 0;
        std::uint32_t entry = Empty;
    };
    struct Entry {
        // The name's place in the buffer of names.
        std::uint32_t offset;
        std::uint32_t length;
        Value value;
    };

    static std::uint32_t fragment(std::size_t hash) {
        return static_cast<std::uint32_t>(hash >> 32U) ^ static_cast<std::uint32_t>(hash);
    }

    // The slot that holds `name`, or the empty one where it would go.
    std::size_t slotOf(std::string_view name, std::size_t hash) const {
        const std::uint32_t wanted = fragment(hash);
        for (std::size_t index = hash & mask_;; index = (index + 1) & mask_) {
            const Slot& slot = slots_[index];
            if (slot.entry == Empty) {
                return index;
            }
            if (slot.hash == wanted) {
                const Entry& entry = entries_[slot.entry];
                if (std::string_view(names_).substr(entry.offset, entry.length) == name) {
                    return index;
                }
            }
        }
    }

    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
    std::vector<Entry> entries_;
    std::string names_;
};

}  // namespace mervane
