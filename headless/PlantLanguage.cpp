/*
 * Only a `Failure` from the lookup is replaced by the key; other exceptions reach the caller.
 */
#include "headless/PlantLanguage.h"

#include "base/Failure.h"

namespace mervane::headless {

std::string PlantLanguage::textOrKey(const std::string& key) const {
    try {
        return text(key);
    } catch (const Failure&) {
        return key;
    }
}

}  // namespace mervane::headless
