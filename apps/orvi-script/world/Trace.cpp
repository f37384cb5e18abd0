/*
 * Collects trace lines, letting an observer add its own lines before each one and passing each
 * stored line to the echo.
 */
#include "Trace.h"

namespace mervane::script {

void Trace::showFolderAs(std::string folder, std::string alias) {
    folder_ = std::move(folder);
    alias_ = std::move(alias);
}

void Trace::observe() {
    if (!observer_ || observing_) {
        return;
    }
    observing_ = true;
    try {
        observer_();
    } catch (...) {
        // Without this reset, one throwing observer would block all later observations.
        observing_ = false;
        throw;
    }
    observing_ = false;
}

void Trace::line(std::string text) {
    observe();
    // `replacedAll` needs a non-empty `from`; an empty one matches everywhere and the loop would
    // not end.
    if (!folder_.empty()) {
        text = replacedAll(std::move(text), folder_, alias_);
    }
    lines_.push_back(std::move(text));
    if (echo_) {
        echo_(lines_.back());
    }
}

std::string replacedAll(std::string text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

}  // namespace mervane::script
