#include "fibers/Timers.h"

#include <algorithm>

namespace mervane::fibers {
namespace {

// The heap's order: the earliest deadline on top. A type of its own, so that the heap's
// algorithms compare inline instead of calling through a pointer.
struct Later {
    bool operator()(const Timers::Timer& one, const Timers::Timer& other) const {
        return one.at > other.at;
    }
};

// A deadline this much after a run's last one still continues the run: the waits of one kind
// follow each other closely, and a wait of another kind (a second instead of a request's
// fraction of one) starts a run of its own.
constexpr auto RunGap = std::chrono::milliseconds(50);

// Ended timers beyond this many more than twice the waiting ones are dropped all at once.
constexpr std::size_t EndedTimersKept = 1024;

}  // namespace

void Timers::add(const std::shared_ptr<FiberState>& fiber, std::uint64_t ticket, Deadline at) {
    if (size() >= 2 * waiting_ + EndedTimersKept) {
        dropEnded();
    }
    ++waiting_;
    fiber->timed = true;
    Run* fit = nullptr;
    for (Run& run : runs_) {
        if (!run.empty() && run.back().at <= at && at - run.back().at <= RunGap &&
            (fit == nullptr || run.back().at > fit->back().at)) {
            fit = &run;
        }
    }
    if (fit == nullptr) {
        const auto empty =
            std::find_if(runs_.begin(), runs_.end(), [](const Run& run) { return run.empty(); });
        fit = empty == runs_.end() ? nullptr : &*empty;
    }
    if (fit != nullptr) {
        fit->push_back(Timer{at, fiber, ticket});
        return;
    }
    heap_.push_back(Timer{at, fiber, ticket});
    std::push_heap(heap_.begin(), heap_.end(), Later{});
}

std::optional<Deadline> Timers::earliest() {
    for (;;) {
        const std::optional<Run*> source = earliestSource();
        if (!source) {
            return std::nullopt;
        }
        const Timer& first = firstOf(*source);
        if (first.waits()) {
            return first.at;
        }
        takeFrom(*source);
    }
}

std::optional<Timers::Timer> Timers::takeDue(Deadline now) {
    const std::optional<Run*> source = earliestSource();
    if (!source || firstOf(*source).at > now) {
        return std::nullopt;
    }
    return takeFrom(*source);
}

std::size_t Timers::size() const {
    std::size_t count = heap_.size();
    for (const Run& run : runs_) {
        count += run.size();
    }
    return count;
}

std::optional<Timers::Run*> Timers::earliestSource() {
    std::optional<Run*> source;
    std::optional<Deadline> at;
    if (!heap_.empty()) {
        source = nullptr;
        at = heap_.front().at;
    }
    for (Run& run : runs_) {
        if (!run.empty() && (!at || run.front().at < *at)) {
            source = &run;
            at = run.front().at;
        }
    }
    return source;
}

Timers::Timer Timers::takeFrom(Run* source) {
    if (source != nullptr) {
        Timer first = std::move(source->front());
        source->pop_front();
        return first;
    }
    std::pop_heap(heap_.begin(), heap_.end(), Later{});
    Timer first = std::move(heap_.back());
    heap_.pop_back();
    return first;
}

void Timers::dropEnded() {
    const auto ended = [](const Timer& timer) { return !timer.waits(); };
    std::erase_if(heap_, ended);
    std::make_heap(heap_.begin(), heap_.end(), Later{});
    for (Run& run : runs_) {
        std::erase_if(run, ended);
    }
}

}  // namespace mervane::fibers
