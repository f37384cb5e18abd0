/*
 * Gathers the intervals between passes in a histogram of one-millisecond buckets and turns them
 * into median, 99th percentile and maximum when take closes a period. Each public method holds the
 * mutex for its whole run, and count relies on its caller holding it.
 */
#include "apps/orvi-gateway/PassStatistics.h"

#include <algorithm>
#include <cmath>

namespace mervane::gateway {

void PassStatistics::pass(const Duration* interval) {
    const std::lock_guard lock(mutex_);
    ++summary_.passes;
    if (interval != nullptr) {
        count(*interval);
    }
}

void PassStatistics::overdue(Duration sinceLastPass) {
    const std::lock_guard lock(mutex_);
    count(sinceLastPass);
}

void PassStatistics::count(Duration interval) {
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(interval).count();
    // A 12.9 ms interval goes to bucket 12, a negative one to 0, and one over a minute to the last
    // bucket, 60000, which the vector's extra element makes room for.
    ++intervals_[static_cast<std::size_t>(
        std::clamp<long long>(milliseconds, 0, static_cast<long long>(Buckets)))];
    ++intervalCount_;
    longest_ = std::max(longest_, interval);
}

void PassStatistics::blocks(std::uint64_t toPlc, std::uint64_t fromPlc) {
    const std::lock_guard lock(mutex_);
    summary_.blocksToPlc += toPlc;
    summary_.blocksFromPlc += fromPlc;
}

PassSummary PassStatistics::take() {
    const std::lock_guard lock(mutex_);
    PassSummary summary = std::exchange(summary_, {});
    if (intervalCount_ > 0) {
        // The smallest interval that at least the fraction of all intervals does not exceed.
        const auto quantile = [&](double fraction) {
            // With 150 intervals the 99 percent rank is ceil(148.5) = 149: the answer is the first
            // bucket at which the running total reaches 149.
            const auto rank = static_cast<std::uint64_t>(
                std::ceil(fraction * static_cast<double>(intervalCount_)));
            std::uint64_t seen = 0;
            for (std::size_t bucket = 0; bucket < intervals_.size(); ++bucket) {
                seen += intervals_[bucket];
                if (seen >= std::max<std::uint64_t>(rank, 1)) {
                    return static_cast<double>(bucket) / 1000.0;
                }
            }
            return static_cast<double>(Buckets) / 1000.0;
        };
        summary.intervalP50 = quantile(0.50);
        summary.intervalP99 = quantile(0.99);
        summary.intervalMax = std::chrono::duration<double>(longest_).count();
    }
    std::fill(intervals_.begin(), intervals_.end(), 0);
    intervalCount_ = 0;
    longest_ = {};
    return summary;
}

}  // namespace mervane::gateway
