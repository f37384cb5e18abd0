/*
 * Makes the simulated blocks and checks them from their order counter alone, so no block has to be
 * stored for comparison. The array, the JSON text and the check all take their elements from
 * `blockElement`, which keeps them in step.
 */
#include "hosting/simulation/BlockRule.h"

#include "base/Failure.h"

namespace mervane::hosting {

int blockElement(int counter, int k) {
    // Counter 5 gives 5, 156, 157 and so on. The largest product, 32767 * 31, fits an int, and the
    // remainder fits 16 bits.
    return k == 0 ? counter : (counter * 31 + k) % 1000;
}

int nextCounter(int counter) {
    return counter >= LastCounter ? 1 : counter + 1;
}

int counterDistance(int last, int counter) {
    // `%` keeps the sign of a negative difference, hence the added cycle. From 32767 to 1 the
    // difference -32766 becomes 1; from 5 back to 4 it becomes 32766.
    return ((counter - last) % LastCounter + LastCounter) % LastCounter;
}

Array blockArray(int counter, int elements) {
    Array made(VarType::Int16, 0, elements - 1);
    for (int k = 0; k < elements; ++k) {
        made.set(k, Int16::checked(blockElement(counter, k)));
    }
    return made;
}

Variant block(int counter) {
    return Variant(blockArray(counter));
}

std::string blockText(int counter) {
    std::string text = "[";
    for (int k = 0; k < BlockElements; ++k) {
        text += k == 0 ? "" : ",";
        // Counter 0 needs its own case, as the rule would give 1, 2, 3 after the head instead of
        // zeros.
        text += std::to_string(counter == 0 ? 0 : blockElement(counter, k));
    }
    return text + "]";
}

// The length is not checked, so a shorter run such as 5, 156, 157 passes too.
bool followsBlockRule(std::span<const int> elements) {
    if (elements.empty() || elements[0] < 1 || elements[0] > LastCounter) {
        return false;
    }
    for (std::size_t k = 1; k < elements.size(); ++k) {
        if (elements[k] != blockElement(elements[0], static_cast<int>(k))) {
            return false;
        }
    }
    return true;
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
    // Index 0 must lie within the bounds before it is read; an array from 1 to 220 gives nothing.
    if (elements.lowerBound() > 0 || elements.upperBound() < 0) {
        return std::nullopt;
    }
    return counterValue(elements.at(0));
}

}  // namespace mervane::hosting
