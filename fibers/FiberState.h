#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include <boost/context/fiber.hpp>

namespace mervane::fibers {

class Scheduler;

// One fiber as its scheduler keeps it. A fiber parks with a fresh ticket; a wake names the
// ticket it is for, so that a late wake (of a park that already ended) does nothing.
struct FiberState {
    Scheduler* owner = nullptr;
    std::function<void()> body;
    // The fiber while it is suspended, and where it returns to while it runs.
    boost::context::fiber context;
    boost::context::fiber resumer;
    // The ticket of the current or last park, and the highest ticket a wake was made for.
    std::uint64_t ticket = 0;
    std::atomic<std::uint64_t> woken{0};
    // Whether the current park has a deadline among the scheduler's timers.
    bool timed = false;
    // Suspended in a park (not merely waiting to run), and whether its timer ended the park.
    bool parked = false;
    bool timedOut = false;
    bool done = false;
    // The fiber's values of fibers::Local.
    std::vector<std::uintptr_t> locals;
};

}  // namespace mervane::fibers
