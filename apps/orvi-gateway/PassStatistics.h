#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

namespace mervane::gateway {

// What the controls did in one period of the statistics.
struct PassSummary {
    std::uint64_t passes = 0;
    // The time between two passes of one control, in seconds; 0 without any.
    double intervalP50 = 0;
    double intervalP99 = 0;
    double intervalMax = 0;
    std::uint64_t blocksToPlc = 0;
    std::uint64_t blocksFromPlc = 0;
};

// The passes of every control of the process and the blocks they moved, from any thread.
// Intervals are counted in milliseconds up to a minute; longer ones count as a minute, except
// for the maximum, which is exact.
class PassStatistics {
  public:
    using Duration = std::chrono::steady_clock::duration;

    // A pass that came `interval` after the same control's previous pass (none for its first).
    void pass(const Duration* interval);
    // A control whose next pass is overdue: `sinceLastPass` counts as an interval (the least its
    // interval will be), so that a stalled control shows in the figures before it passes again.
    void overdue(Duration sinceLastPass);
    void blocks(std::uint64_t toPlc, std::uint64_t fromPlc);
    // The summary since the last one, starting a new period.
    PassSummary take();

  private:
    void count(Duration interval);

    static constexpr std::size_t Buckets = 60'000;

    std::mutex mutex_;
    std::vector<std::uint32_t> intervals_ = std::vector<std::uint32_t>(Buckets + 1);
    std::uint64_t intervalCount_ = 0;
    Duration longest_{};
    PassSummary summary_;
};

}  // namespace mervane::gateway
