#include "World.h"

#include "settings/Settings.h"

namespace mervane::script {

World::World() {
    listenToSettingsWrites(
        [this](const std::string& section, const std::string& key, const std::string& value) {
            trace.line("settings write " + section + " " + key + " " + value);
        });
}

World::~World() {
    listenToSettingsWrites({});
}

}  // namespace mervane::script
