#pragma once

#include <QString>

namespace mervane::panel {

// Writes the settings file "Mervane.ini" into `folder`, the panel's folder of the control
// library, when there is none: new connections are tried again after 5 seconds and a failed
// exchange is tested again after 5, so that the simulated faults show and heal quickly. An
// existing file is left as it is. False when the file cannot be written.
bool writeSettingsWhenMissing(const QString& folder);

}  // namespace mervane::panel
