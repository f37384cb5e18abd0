/*
 * Chooses the environment on each call: the installed pointer wins, and the built-in objects are
 * made only when first needed. The pointer owns nothing.
 */
#include "qt/OrviEnvironment.h"

#include <filesystem>

#include "backends/sim/SimBackend.h"
#include "base/Failure.h"
#include "control/LibraryLocation.h"
#include "qt/ProcessLogViewer.h"

namespace mervane::qt {
namespace {

constexpr int DefaultLanguage = 1031;

textdb::TextDatabase textsBeside(const std::string& folder) {
    const std::filesystem::path file = std::filesystem::path(folder) / "texts.tsv";
    // A `Failure` while loading leaves an empty database, so `PanelLanguage::shown` falls back to
    // the keys.
    try {
        return textdb::TextDatabase::load(file.string());
    } catch (const Failure&) {
        return textdb::TextDatabase{};
    }
}

OrviEnvironment* installedEnvironment = nullptr;

// Statics are destroyed in reverse order, so `environment` goes before the objects it refers to.
OrviEnvironment& builtInEnvironment() {
    static const std::string folder = controlLibraryFolder();
    static PanelLanguage language(textsBeside(folder), DefaultLanguage);
    static sim::SimBackend backend;
    static const SystemClock clock;
    // The viewer's quit watch attaches only to an existing application object, so the first call
    // must come after that is made.
    static ProcessLogViewer viewer;
    static OrviEnvironment environment{language, backend.server, backend.plc,
                                       clock,    viewer,         folder};
    return environment;
}

}  // namespace

OrviEnvironment& defaultOrviEnvironment() {
    return installedEnvironment != nullptr ? *installedEnvironment : builtInEnvironment();
}

void setDefaultOrviEnvironment(OrviEnvironment& environment) {
    installedEnvironment = &environment;
}

void resetDefaultOrviEnvironment() {
    installedEnvironment = nullptr;
}

}  // namespace mervane::qt
