#pragma once

#include <array>
#include <cstddef>

#include "base/Failure.h"
#include "base/Int16.h"

namespace mervane {

// A table with the fixed index range 1..N. An index outside it fails the statement with an
// index out of range; it never reaches beside the table.
template <class Entry, std::size_t N>
class IndexedTable {
  public:
    Entry& operator()(long long index) { return entries_[slot(index)]; }
    const Entry& operator()(long long index) const { return entries_[slot(index)]; }
    Entry& operator()(Int16 index) { return (*this)(static_cast<long long>(index.value())); }
    const Entry& operator()(Int16 index) const {
        return (*this)(static_cast<long long>(index.value()));
    }

    static constexpr std::size_t size() { return N; }

  private:
    static std::size_t slot(long long index) {
        if (index < 1 || index > static_cast<long long>(N)) {
            throw Failure::indexOutOfRange();
        }
        return static_cast<std::size_t>(index - 1);
    }

    std::array<Entry, N> entries_{};
};

}  // namespace mervane
