/*
 * Makes torn blocks and recognises whole ones, both by way of the functions in BlockRule.h, so the
 * rule itself is not repeated here.
 */
#include "support/Blocks.h"

#include "hosting/simulation/BlockRule.h"

namespace mervane::testing {

std::string tornBlockText(int counter, int wrong) {
    nlohmann::json elements = nlohmann::json::array();
    for (int k = 0; k < hosting::BlockElements; ++k) {
        // A `wrong` outside 0..BlockElements-1 matches no k and leaves the block whole.
        elements.push_back(hosting::blockElement(counter, k) + (k == wrong ? 1 : 0));
    }
    return elements.dump();
}

bool isRuleBlock(const nlohmann::json& elements) {
    if (!elements.is_array() || elements.size() != hosting::BlockElements) {
        return false;
    }
    std::vector<int> values;
    for (const nlohmann::json& element : elements) {
        // Fractions must be refused before get<int>, which would cut 2.5 to 2.
        if (!element.is_number_integer()) {
            return false;
        }
        values.push_back(element.get<int>());
    }
    return hosting::followsBlockRule(values);
}

std::vector<double> numbers(const Variant& array) {
    std::vector<double> result;
    for (const Variant& element : array.array().elements()) {
        result.push_back(element.toDouble());
    }
    return result;
}

}  // namespace mervane::testing
