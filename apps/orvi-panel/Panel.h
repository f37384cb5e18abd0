#pragma once

#include <QString>
#include <memory>
#include <ostream>
#include <vector>

#include "apps/orvi-panel/ChangePrinter.h"
#include "apps/orvi-panel/PanelFile.h"
#include "apps/orvi-panel/PanelWindow.h"
#include "apps/orvi-panel/SimulatedPlcProgram.h"
#include "apps/orvi-panel/SimulatedUpstream.h"
#include "apps/orvi-panel/StationFaults.h"
#include "backends/sim/SimBackend.h"
#include "base/Clock.h"
#include "qt/ErrorReportList.h"
#include "qt/PanelLanguage.h"
#include "qt/ProcessLogViewer.h"

namespace mervane::panel {

struct PanelOptions {
    QString panelFile;
    QString textsFile;
    // The panel's folder of the control library: its settings file and the default log folder.
    QString libraryFolder;
    // Where the controls' display changes are printed; nothing: they are not.
    std::ostream* changes = nullptr;
    // Where each new row of the error reports is also written; nothing: nowhere.
    std::ostream* reportsMirror = nullptr;
    // How often the simulated upstream offers each station a new block.
    int offerEveryMilliseconds = 3000;
    PlcTiming plcTiming;
};

// A running panel: its screen with one control per machine, in a simulated world of server,
// PLC, upstream system and PLC program. Every control's error reports go to the panel's list.
// While the panel exists its environment is the default one, so that controls of forms placed
// on it join the same world.
class Panel {
  public:
    // Fails with a `Failure` when the panel file or the texts file cannot be read.
    explicit Panel(const PanelOptions& options);
    ~Panel();
    Panel(const Panel&) = delete;
    Panel& operator=(const Panel&) = delete;

    // Starts every control and the simulated upstream and PLC program.
    void start();

    PanelWindow& window() { return *window_; }
    const std::vector<qt::OrviWidget*>& controls() const { return window_->controls(); }
    const std::vector<StationVariables>& stations() const { return stations_; }
    sim::SimBackend& backend() { return backend_; }
    qt::PanelLanguage& language() { return language_; }
    qt::ErrorReportList& reports() { return reports_; }

  private:
    PanelFile file_;
    sim::SimBackend backend_;
    SystemClock clock_;
    qt::ProcessLogViewer viewer_;
    qt::PanelLanguage language_;
    qt::ErrorReportList reports_;
    std::vector<StationVariables> stations_;
    std::vector<StationFaults> faults_;
    SimulatedUpstream upstream_;
    SimulatedPlcProgram plcProgram_;
    qt::OrviEnvironment environment_;
    std::unique_ptr<PanelWindow> window_;
    std::unique_ptr<ChangePrinter> printer_;
};

}  // namespace mervane::panel
