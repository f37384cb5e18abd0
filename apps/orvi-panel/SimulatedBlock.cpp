/*
 * Builds the blocks that the simulated server and PLC exchange and reads their order counters
 * back, turning a value that is no number into nothing instead of an exception.
 */
#include "apps/orvi-panel/SimulatedBlock.h"

#include <limits>

#include "base/Failure.h"

namespace mervane::panel {

Variant simulatedBlock(int counter) {
    Array block(VarType::Int16, 0, BlockUpperBound);
    block.set(0, Int16::checked(counter));
    for (int k = 1; k <= BlockUpperBound; ++k) {
        // The payload depends on the counter, so successive blocks differ beyond element 0:
        // counter 100 gives 3101 % 1000 = 101 at k = 1.
        block.set(k, Int16::checked((counter * 31 + k) % 1000));
    }
    return Variant(std::move(block));
}

std::optional<int> counterValue(const std::optional<Variant>& counter) {
    if (!counter) {
        return std::nullopt;
    }
    try {
        return counter->toInt32();
    } catch (const Failure&) {
        return std::nullopt;  // an array, or a text that is no number
    }
}

std::optional<int> blockCounter(const std::optional<Variant>& block) {
    if (!block || !block->isArray()) {
        return std::nullopt;
    }
    const Array& elements = block->array();
    // Index 0 must lie within the array's own bounds before it is read.
    if (elements.lowerBound() > 0 || elements.upperBound() < 0) {
        return std::nullopt;
    }
    return counterValue(elements.at(0));
}

int nextCounter(int counter) {
    return counter >= std::numeric_limits<std::int16_t>::max() ? 1 : counter + 1;
}

}  // namespace mervane::panel
