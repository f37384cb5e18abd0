#pragma once

#include <string>

#include "base/Clock.h"
#include "exchange/ServerPorts.h"
#include "log/LogPorts.h"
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

// The environment of a control placed without one (in Qt Designer, or on a screen that gives
// none): one per process, with an embedded simulated server and PLC, the system clock, the
// system's viewer, the control library's own folder, and the texts file "texts.tsv" of that
// folder when there is one.
OrviEnvironment& defaultOrviEnvironment();

}  // namespace mervane::qt
