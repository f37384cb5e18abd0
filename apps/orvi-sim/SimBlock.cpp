/*
 * Computes block contents and counter steps from the arguments alone, keeping no state.
 */
#include "apps/orvi-sim/SimBlock.h"

namespace mervane::simplant {

int blockElement(int counter, int k) {
    return k == 0 ? counter : (counter * 31 + k) % 1000;
}

int nextCounter(int counter) {
    return counter >= LastCounter ? 1 : counter + 1;
}

int counterDistance(int last, int counter) {
    // Adding the cycle keeps the result from going negative: from 32767 to 1 is -32766, which
    // becomes 1.
    return ((counter - last) % LastCounter + LastCounter) % LastCounter;
}

}  // namespace mervane::simplant
