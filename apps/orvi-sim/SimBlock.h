#pragma once

namespace mervane::simplant {

// The simulated blocks, the same in both directions so that either side can check a block it
// did not make: element 0 is the order counter (1..32767, then 1 again; 0 means no block) and
// element k (k >= 1) is (counter * 31 + k) mod 1000.
inline constexpr int LastCounter = 32767;

int blockElement(int counter, int k);
int nextCounter(int counter);

// How far `counter` is ahead of `last` in the counter cycle: 1 for the next one, 0 for the same;
// a counter that went back gives a distance of more than half the cycle.
int counterDistance(int last, int counter);

}  // namespace mervane::simplant
