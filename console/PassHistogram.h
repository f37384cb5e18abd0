#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>

namespace mervane::console {

// The time between two passes of a control, counted into fixed buckets from any thread without
// a lock.
class PassHistogram {
  public:
    static constexpr std::array<double, 9> Bounds{0.5, 0.9, 1, 1.05, 1.1, 1.5, 2, 5, 10};

    void count(std::chrono::steady_clock::duration interval);

    struct Snapshot {
        // Cumulative: how many intervals were at most each bound, then all of them.
        std::array<std::uint64_t, Bounds.size()> atMost{};
        std::uint64_t count = 0;
        double sum = 0;
    };
    Snapshot snapshot() const;

  private:
    std::array<std::atomic<std::uint64_t>, Bounds.size() + 1> buckets_{};
    std::atomic<std::uint64_t> microseconds_{0};
};

}  // namespace mervane::console
