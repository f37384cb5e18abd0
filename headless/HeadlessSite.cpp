/*
 * Fetches the two captions once, when the site is built, and forwards message handling to the
 * host's hook.
 */
#include "headless/HeadlessSite.h"

namespace mervane::headless {

HeadlessSite::HeadlessSite(const PlantLanguage& language, std::function<void()> doEvents)
    : kommBeschriftung_(language.textOrKey("@DataInterface.System.1")),
      fehlerBeschriftung_(language.textOrKey("@DataInterface.System.2")),
      language_(language),
      doEvents_(std::move(doEvents)) {}

void HeadlessSite::DoEvents() {
    // The hook may be empty, and calling an empty `std::function` throws.
    if (doEvents_) {
        doEvents_();
    }
}

}  // namespace mervane::headless
