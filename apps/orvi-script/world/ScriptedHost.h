#pragma once

#include <string>

#include "RecordingErrorComponent.h"
#include "ScriptedSite.h"
#include "ScriptedViewer.h"
#include "TemporaryFolder.h"
#include "Trace.h"
#include "backends/sim/SimBackend.h"
#include "base/Clock.h"
#include "base/TaskQueue.h"
#include "control/Orvi.h"

namespace mervane::script {

// Everything outside a control, all printing to one trace: a fresh library folder (shown as
// $LIB in the trace), a clock standing at 18 December 2024 06:00:00, the scripted site, the
// simulated server and PLC, the recording error component (installed for the process while the
// host lives) and the scripted viewer. The scripted runner's world and the unit tests of the
// control are made of it.
//
//     ScriptedHost host;
//     Orvi orvi(host.services());
class ScriptedHost {
  public:
    ScriptedHost();
    ~ScriptedHost();
    ScriptedHost(const ScriptedHost&) = delete;
    ScriptedHost& operator=(const ScriptedHost&) = delete;

    static DateTime startTime();

    // What a control created on this host is given.
    OrviServices services();
    // The settings file of the library folder.
    std::string settingsFile() const;
    const std::string& libraryFolder() const { return library.path(); }

    Trace trace;
    TemporaryFolder library;
    FixedClock clock{startTime()};
    // What the backend posts for the control's thread; the runner runs it where the control
    // lets waiting messages run, before every pass and on `deliver`.
    TaskQueue executor;
    sim::SimBackend backend;
    ScriptedSite site{trace, backend.faults};
    ScriptedViewer viewer{trace, backend.faults};
};

}  // namespace mervane::script
