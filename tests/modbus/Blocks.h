#pragma once

#include "base/Variant.h"

namespace mervane::modbus::test {

// The simulated block of counter `counter`: element 0 the counter, element k
// (counter * 31 + k) mod 1000.
inline Array blockOf(int counter, int elements = 220) {
    Array block(VarType::Int16, 0, elements - 1);
    block.set(0, Int16::checked(counter));
    for (int k = 1; k < elements; ++k) {
        block.set(k, Int16::checked((counter * 31 + k) % 1000));
    }
    return block;
}

}  // namespace mervane::modbus::test
