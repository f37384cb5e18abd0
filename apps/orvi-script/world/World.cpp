/*
 * Adds a trace line for settings writes to the services of the scripted host.
 */
#include "World.h"

namespace mervane::script {

OrviServices World::services() {
    OrviServices services = ScriptedHost::services();
    // The closure keeps `this`, so the World must outlive the services.
    services.settingsWrites = [this](const std::string& section, const std::string& key,
                                     const std::string& value) {
        trace.line("settings write " + section + " " + key + " " + value);
    };
    return services;
}

}  // namespace mervane::script
