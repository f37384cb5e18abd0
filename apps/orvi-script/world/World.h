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

// Everything outside the control for one scripted run, all printing to one trace: a fresh
// library folder (shown as $LIB in the trace), a clock standing at 18 December 2024 06:00:00,
// the scripted site, the simulated server and PLC, the recording error component (installed
// for the process while the world lives), the tracing of settings writes and the scripted
// viewer.
//
//     World world;
//     Orvi orvi(world.services());
class World {
  public:
    World();
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    static DateTime startTime();

    // What a control created in this world is given.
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
