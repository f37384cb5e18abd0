#pragma once

#include <string>

#include "base/Clock.h"
#include "ports/LogPorts.h"
#include "ports/ServerPorts.h"
#include "qt/PanelLanguage.h"

namespace mervane::qt {

// What a control on a Qt screen is plugged into: the screen's language, the communication
// server, the PLC variables, the clock, the log viewer and the folder of the control library
// (where its settings file lies). Everything must outlive the controls that use it.
struct OrviEnvironment {
    PanelLanguage& language;
    CommunicationServer& server;
    PlcVariableAccess& plc;
    const Clock& clock;
    LogViewer& viewer;
    std::string libraryFolder;
};

// The environment of a control placed without one (from a form, in Qt Designer, or on a screen
// that gives none): the one the host installed, else the built-in one of the process, with an
// embedded simulated server and PLC, the system clock, the system's viewer, the control
// library's own folder, and the texts file "texts.tsv" of that folder when there is one.
OrviEnvironment& defaultOrviEnvironment();

// Makes `environment` the default environment, so that the controls of the host's forms use its
// language, backend and viewer; the host installs it before it creates its forms. Controls
// already placed keep the environment they were given.
void setDefaultOrviEnvironment(OrviEnvironment& environment);
// Returns to the built-in default environment; the host calls it before its installed
// environment ends.
void resetDefaultOrviEnvironment();

}  // namespace mervane::qt
