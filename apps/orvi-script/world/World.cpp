#include "World.h"

#include "log/ErrorReport.h"
#include "settings/Settings.h"

namespace mervane::script {

World::World() {
    trace.showFolderAs(library.path(), "$LIB");
    backend.observe([this](const std::string& line) { trace.line(line); });
    ErrorReporting::process().install(recordingComponentFactory(trace, backend.faults));
}

World::~World() {
    // The component reports into this world's trace; it must not outlive it.
    ErrorReporting::process().install({});
}

DateTime World::startTime() {
    return DateTime::fromCalendar({2024, 12, 18, 6, 0, 0});
}

OrviServices World::services() {
    const SettingsWriteListener traceWrite =
        [this](const std::string& section, const std::string& key, const std::string& value) {
            trace.line("settings write " + section + " " + key + " " + value);
        };
    return OrviServices{site,     backend.server, backend.plc, clock,     viewer,
                        executor, library.path(), "Mervane",   traceWrite};
}

std::string World::settingsFile() const {
    return library.path() + "/Mervane.ini";
}

}  // namespace mervane::script
