#pragma once

#include <QByteArray>
#include <QTemporaryDir>
#include <functional>
#include <memory>

#include "backends/sim/SimBackend.h"
#include "base/Clock.h"
#include "qt/ErrorReportList.h"
#include "qt/OrviWidget.h"
#include "qt/ProcessLogViewer.h"

namespace mervane::qt {

// Sets an environment variable for the life of the object.
class ScopedEnvironment {
  public:
    ScopedEnvironment(const char* name, const QByteArray& value);
    ~ScopedEnvironment();

  private:
    const char* name_;
    QByteArray previous_;
    bool wasSet_;
};

// What the widget tests place their controls into: a simulated server and PLC, a fixed clock, a
// small text database in German (1031) and English (1033), a panel error list, and a fresh
// folder for the control library.
struct QtWorld {
    QtWorld();
    ~QtWorld();

    // A control in this world whose timer never ticks by itself: the tests run its passes.
    std::unique_ptr<OrviWidget> placeControl();
    // Runs the event loop until `condition` holds or `milliseconds` have passed.
    static bool waitUntil(const std::function<bool()>& condition, int milliseconds);

    QTemporaryDir folder;
    sim::SimBackend backend;
    FixedClock clock;
    ProcessLogViewer viewer;
    PanelLanguage language;
    ErrorReportList reports;
    OrviEnvironment environment;
};

}  // namespace mervane::qt
