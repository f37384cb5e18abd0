#pragma once

#include <QString>

namespace mervane::panel {

// Writes the settings file "Mervane.ini" into `folder`, the panel's folder of the control
// library, when there is none: the commented default settings of the control library, with new
// connections tried again after 5 seconds and a failed exchange tested again after 5, so that
// the simulated faults show and heal quickly. An existing file is left as it is. False when the
// file cannot be written.
bool writeSettingsWhenMissing(const QString& folder);

// The settings file that the controls of a panel with the library folder `folder` read.
QString settingsFileIn(const QString& folder);

// The folder the controls write their logs to: the setting LogfilePath of the settings file in
// `folder`, read as the controls read it, else `folder` itself.
QString logFolderIn(const QString& folder);

}  // namespace mervane::panel
