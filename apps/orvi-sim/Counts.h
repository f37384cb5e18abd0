#pragma once

#include <string>

namespace mervane::simplant {

// What the simulated plant saw of the blocks in each direction.
struct Counts {
    struct ToPlc {
        long offered = 0;
        long taken = 0;
        long torn = 0;
        long lost = 0;
        long duplicate = 0;
    } toPlc;
    struct FromPlc {
        long offered = 0;
        long received = 0;
        long torn = 0;
        long lost = 0;
        long duplicate = 0;
    } fromPlc;

    // {"toPlc": {"offered": .., "taken": .., ...}, "fromPlc": {...}} on one line.
    std::string jsonLine() const;
};

}  // namespace mervane::simplant
