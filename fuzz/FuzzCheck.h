#pragma once

#include <cstdio>
#include <cstdlib>

namespace mervane::fuzz {

// Stops the run as a crash when an invariant does not hold, so that libFuzzer keeps the input.
inline void check(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

}  // namespace mervane::fuzz
