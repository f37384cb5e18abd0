/*
 * Wires the simulated surroundings of a control to one shared trace and installs the error
 * component for the whole process, so two hosts alive at once would displace each other's
 * component.
 */
#include "ScriptedHost.h"

#include "log/ErrorReport.h"

namespace mervane::script {

ScriptedHost::ScriptedHost() {
    // Set before anything is printed, so that the temporary path, which differs between runs,
    // appears as $LIB.
    trace.showFolderAs(library.path(), "$LIB");
    backend.observe([this](const std::string& line) { trace.line(line); });
    ErrorReporting::process().install(recordingComponentFactory(trace, backend.faults));
}

ScriptedHost::~ScriptedHost() {
    // The component reports into this host's trace; it must not outlive it.
    ErrorReporting::process().install({});
}

DateTime ScriptedHost::startTime() {
    return DateTime::fromCalendar({2024, 12, 18, 6, 0, 0});
}

OrviServices ScriptedHost::services() {
    return OrviServices{site,   backend.server, backend.plc,    clock,
                        viewer, executor,       library.path(), "Mervane"};
}

std::string ScriptedHost::settingsFile() const {
    return library.path() + "/Mervane.ini";
}

}  // namespace mervane::script
