#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "fibers/FiberState.h"

namespace mervane::fibers {

using Deadline = std::chrono::steady_clock::time_point;

// The deadlines of one scheduler's parks.
//
// A park that ends otherwise (a reply in time) leaves its timer where it is: taking it out
// would touch the timers around it, far apart in memory. Such a timer names a park that is over,
// so it wakes nobody; it goes once it is the earliest, or when ended timers outnumber the
// waiting ones by far.
//
// Most deadlines come in order: each of a link's requests waits one time-out from its start,
// each pass of a control loop until its next tick. Such deadlines are kept in runs, each in the
// order of its deadlines, added at the end and taken from the front: one place in memory each
// time, where a heap of a thousand timers reads a dozen that the passes in between pushed out
// of the cache. A deadline that continues no run (nor starts an empty one) goes to the heap.
class Timers {
  public:
    struct Timer {
        Deadline at;
        std::shared_ptr<FiberState> fiber;
        std::uint64_t ticket;
        // Whether the park it was made for still waits.
        bool waits() const { return fiber->parked && fiber->ticket == ticket; }
    };

    // The park of `fiber` with `ticket` ends at `at` at the latest; the fiber is marked `timed`.
    void add(const std::shared_ptr<FiberState>& fiber, std::uint64_t ticket, Deadline at);
    // The park of `fiber` ended: a timer it had no longer counts as waiting.
    void parkEnded(FiberState& fiber) {
        if (fiber.timed) {
            fiber.timed = false;
            --waiting_;
        }
    }
    // The deadline of the earliest timer whose park still waits; the ended ones before it go.
    std::optional<Deadline> earliest();
    // The earliest timer, taken out, when its deadline is `now` or before; its park may be over.
    std::optional<Timer> takeDue(Deadline now);
    // The timers kept now, those of parks that are over included.
    std::size_t size() const;

  private:
    using Run = std::deque<Timer>;
    static constexpr std::size_t RunCount = 4;

    // The run or the heap (null) whose first timer is the earliest; none when all are empty.
    std::optional<Run*> earliestSource();
    const Timer& firstOf(const Run* source) const {
        return source == nullptr ? heap_.front() : source->front();
    }
    Timer takeFrom(Run* source);
    void dropEnded();

    std::vector<Timer> heap_;
    std::array<Run, RunCount> runs_;
    std::size_t waiting_ = 0;
};

}  // namespace mervane::fibers
