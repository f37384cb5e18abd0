#pragma once

namespace mervane::hosting {

// How the simulated plant's programs pace themselves, in cycles of the host's clock.
struct SimulatedTiming {
    // How often the host calls the plant's `cycle()`.
    int cycleMilliseconds = 250;
    // The upstream offers each station a new block every so many cycles, the first at once.
    int offerEveryCycles = 20;
    // The PLC acknowledges a block that many cycles after it arrived.
    int acknowledgeAfterCycles = 4;
    // The PLC offers a block of its own every so many cycles, the first half a period in.
    int produceEveryCycles = 20;
};

}  // namespace mervane::hosting
