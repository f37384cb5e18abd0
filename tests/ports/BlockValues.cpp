/*
 * Builds test blocks that can be recomputed from their first element, and turns arrays into
 * comparable numbers.
 */
#include "BlockValues.h"

namespace mervane::ports_test {

Variant block(std::int16_t head) {
    Array elements(VarType::Int16, 0, 219);
    elements.set(0, Int16(head));
    for (int k = 1; k <= 219; ++k) {
        // For head 7, element 1 is (217 + 1) % 1000 = 218.
        elements.set(k, Int16(static_cast<std::int16_t>((head * 31 + k) % 1000)));
    }
    return Variant(std::move(elements));
}

std::vector<double> numbers(const Variant& array) {
    std::vector<double> result;
    for (const Variant& element : array.array().elements()) {
        result.push_back(element.toDouble());
    }
    return result;
}

}  // namespace mervane::ports_test
