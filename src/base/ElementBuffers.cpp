#include "base/ElementBuffers.h"

#include <utility>

namespace mervane {
namespace {

// Below this many elements the heap's own caches serve as well; above the largest, a kept list
// would hold more memory than it saves.
constexpr std::size_t SmallestKept = 64;
constexpr std::size_t LargestKept = 16384;
// Enough for the blocks in flight between the threads of a large plant, and at most 1 MiB of
// elements whatever their size.
constexpr std::size_t KeptCount = 64;
constexpr std::size_t KeptElements = 65536;

}  // namespace

ElementBuffers::ElementBuffers() {
    // Room for every kept list from the start, so that keeping one never allocates.
    kept_.reserve(KeptCount);
}

ElementBuffers& ElementBuffers::shared() {
    // Never destroyed: arrays in other objects of static lifetime may still go at exit.
    static ElementBuffers* const buffers = new ElementBuffers();
    return *buffers;
}

std::vector<Variant> ElementBuffers::take(std::size_t count) {
    std::vector<Variant> elements;
    if (count >= SmallestKept && count <= LargestKept) {
        const std::lock_guard lock(mutex_);
        for (std::vector<Variant>& kept : kept_) {
            // Twice the room at most, so that a small array does not hold a large list.
            if (kept.capacity() >= count && kept.capacity() <= 2 * count) {
                std::swap(kept, kept_.back());
                elements = std::move(kept_.back());
                kept_.pop_back();
                keptElements_ -= elements.capacity();
                return elements;
            }
        }
    }
    elements.reserve(count);
    return elements;
}

void ElementBuffers::giveBack(std::vector<Variant>& elements, bool plainOnly) noexcept {
    if (elements.capacity() < SmallestKept || elements.capacity() > LargestKept) {
        return;
    }
    // Texts and nested arrays go outside the lock.
    if (!plainOnly) {
        elements.clear();
    }
    const std::lock_guard lock(mutex_);
    if (kept_.size() < KeptCount && keptElements_ + elements.capacity() <= KeptElements) {
        keptElements_ += elements.capacity();
        kept_.push_back(std::move(elements));
    }
}

}  // namespace mervane
