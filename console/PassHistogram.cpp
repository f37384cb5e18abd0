/*
 * Sorts each interval into one bucket by atomic additions, and adds the buckets up only when a
 * snapshot is taken.
 */
#include "console/PassHistogram.h"

#include <algorithm>

namespace mervane::console {

void PassHistogram::count(std::chrono::steady_clock::duration interval) {
    const double seconds = std::chrono::duration<double>(interval).count();
    // Finds the first bound not below the interval: exactly 1 second lands in index 2, and 12
    // seconds in index 9, the extra bucket past the last bound.
    const auto bucket = static_cast<std::size_t>(
        std::lower_bound(Bounds.begin(), Bounds.end(), seconds) - Bounds.begin());
    buckets_[bucket].fetch_add(1, std::memory_order_relaxed);
    microseconds_.fetch_add(
        static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::microseconds>(interval).count()),
        std::memory_order_relaxed);
}

PassHistogram::Snapshot PassHistogram::snapshot() const {
    Snapshot snapshot;
    std::uint64_t running = 0;
    for (std::size_t i = 0; i < Bounds.size(); ++i) {
        running += buckets_[i].load(std::memory_order_relaxed);
        snapshot.atMost[i] = running;
    }
    // Derived from the same loads as the bounds, so the total is never below the last cumulative
    // count.
    snapshot.count = running + buckets_[Bounds.size()].load(std::memory_order_relaxed);
    snapshot.sum = static_cast<double>(microseconds_.load(std::memory_order_relaxed)) / 1e6;
    return snapshot;
}

}  // namespace mervane::console
