/*
 * Answers text lookups from a map keyed by language and key, tracing each attempt.
 */
#include "ScriptedLanguage.h"

namespace mervane::script {

void ScriptedLanguage::setText(std::int32_t language, const std::string& key,
                               const std::string& text) {
    texts_[{language, key}] = text;
}

std::string ScriptedLanguage::lookup(const std::string& key) {
    const std::string line = "lookup " + key;
    // The fault is asked first, so an armed key fails even when its text exists; both failures
    // print the same FAILS line.
    if (faults_.consume("text:" + key)) {
        trace_.line(line + " FAILS");
        throw sim::FaultPlan::injectedFailure();
    }
    const auto found = texts_.find({current_, key});
    if (found == texts_.end()) {
        trace_.line(line + " FAILS");
        throw Failure(UnknownKey, "unknown text key " + key, "texts");
    }
    trace_.line(line);
    return found->second;
}

}  // namespace mervane::script
