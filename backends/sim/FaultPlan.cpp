/*
 * Keeps, per target name, how many uses are still to fail: `arm` sets the number and `consume`
 * uses it up, both under one mutex.
 */
#include "backends/sim/FaultPlan.h"

namespace mervane::sim {

void FaultPlan::arm(const std::string& target, int count) {
    const std::lock_guard lock(mutex_);
    if (count == Always || count > 0) {
        remaining_[target] = count;
    } else {
        remaining_.erase(target);
    }
}

bool FaultPlan::consume(std::string_view target) {
    const std::lock_guard lock(mutex_);
    if (remaining_.empty()) {
        return false;
    }
    const auto armed = remaining_.find(target);
    if (armed == remaining_.end()) {
        return false;
    }
    // `Always` is -1 and is not counted down. A target armed with 2 fails twice, and the second
    // use erases its entry.
    if (armed->second != Always && --armed->second == 0) {
        remaining_.erase(armed);
    }
    return true;
}

Failure FaultPlan::injectedFailure() {
    return Failure(error::InjectedFailure, "injected failure", "sim");
}

}  // namespace mervane::sim
