#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

#include "base/Variant.h"

namespace mervane {

// The element lists of arrays that went, kept for the next arrays of their size. A block of a
// few hundred elements is a large allocation for the heap, and a thousand controls make and drop
// several of them a second (each block read, decoded and copied); taking one kept here costs a
// lock instead of a search of the heap's large bins and the merging of its small free chunks
// that each such allocation starts. Lists smaller than a block's, or far larger, are left to the
// heap, and only a bounded number and size is kept.
class ElementBuffers {
  public:
    // The buffers of every thread: an array is often made on one thread and dropped on another.
    static ElementBuffers& shared();

    // A list with room for `count` elements: a kept one when it fits, else a new one. A kept
    // list may still hold the plain values it was given back with: the caller assigns over them.
    std::vector<Variant> take(std::size_t count);
    // Keeps the room of `elements`, taking it away, when it is of a kept size and there is place.
    // Elements that own nothing (numbers, truth values, dates: `plainOnly`) are left as they are,
    // so that they are gone through once, by the next array's assignment; any others are
    // destroyed first.
    void giveBack(std::vector<Variant>& elements, bool plainOnly) noexcept;

  private:
    ElementBuffers();

    std::mutex mutex_;
    std::vector<std::vector<Variant>> kept_;
    // The room of the kept lists together, in elements.
    std::size_t keptElements_ = 0;
};

}  // namespace mervane
