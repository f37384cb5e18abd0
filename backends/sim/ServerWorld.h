#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "backends/sim/FaultPlan.h"
#include "backends/sim/Trace.h"
#include "base/Variant.h"

namespace mervane::sim {

class SimDataAccess;

// What the simulated server and the objects it hands out share. Every call of the server and
// of its objects holds `mutex` (it may be taken again by a handler that a call runs).
struct ServerWorld {
    explicit ServerWorld(FaultPlan& plan) : faults(plan) {}

    std::unique_lock<std::recursive_mutex> lock() { return std::unique_lock(mutex); }

    std::recursive_mutex mutex;
    FaultPlan& faults;
    Trace trace;
    std::map<std::string, Variant, std::less<>> variables;
    // The answer of `ErrorStatus` per station; nothing: the query fails.
    std::map<std::string, std::optional<Variant>, std::less<>> stationStatus;
    // The data-access objects that registered each variable, in the order they did; an expired
    // one has been released, one that removed its registration no longer holds the name.
    std::map<std::string, std::vector<std::weak_ptr<SimDataAccess>>, std::less<>> registrations;

    // Fails the call with `line` when the plan says so for `target`, else prints `line`.
    template <class Line>
    void call(std::string_view target, const Line& line) {
        trace.failIfArmed(faults, target, line);
        trace.print(line);
    }
};

}  // namespace mervane::sim
