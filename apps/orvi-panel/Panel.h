#pragma once

#include <QString>
#include <QTimer>
#include <memory>
#include <ostream>
#include <vector>

#include "apps/orvi-panel/ChangePrinter.h"
#include "apps/orvi-panel/PanelWindow.h"
#include "apps/orvi-panel/StationFaults.h"
#include "apps/orvi-panel/StationPublisher.h"
#include "backends/mqtt/CommandTopics.h"
#include "base/Clock.h"
#include "hosting/commands/CommandDesk.h"
#include "hosting/commands/QuietLogViewer.h"
#include "hosting/transports/PlantTransports.h"
#include "plant/Plant.h"
#include "qt/ErrorReportList.h"
#include "qt/PanelLanguage.h"
#include "qt/ProcessLogViewer.h"

namespace mervane::panel {

struct PanelOptions {
    // The text database (the program's `--texts`, else the plant's `texts`, else its own).
    QString textsFile;
    // The panel's folder of the control library: its settings file and the default log folder.
    QString libraryFolder;
    // Where the controls' display changes are printed; nothing: they are not.
    std::ostream* changes = nullptr;
    // Where each new row of the error reports is also written; nothing: nowhere.
    std::ostream* reportsMirror = nullptr;
    // The pace of the simulated upstream and PLC programs (of the simulated sides).
    hosting::SimulatedTiming simulatedTiming;
};

// A running panel: its screen with one control per machine of the plant, on the plant's server
// and PLC. A simulated server comes with its simulated upstream system, a simulated PLC with its
// simulated PLC programs, both cycled by the panel's timer, and the simulation pane offers the
// faults of the simulated sides. On an MQTT server every station's display and every error report
// also go to the broker. Every control's error reports go to the panel's list. While the panel
// exists its environment is the default one, so that controls of forms placed on it join the same
// world.
class Panel {
  public:
    // Fails with a `Failure` when the texts file cannot be read, the plant's language or a
    // title's language has no texts in it, or the MQTT options cannot work.
    Panel(plant::Plant plant, const PanelOptions& options);
    ~Panel();
    Panel(const Panel&) = delete;
    Panel& operator=(const Panel&) = delete;

    // Starts every control and the simulated plant of the simulated sides.
    void start();

    PanelWindow& window() { return *window_; }
    const std::vector<qt::OrviWidget*>& controls() const { return window_->controls(); }
    const std::vector<hosting::StationVariables>& stations() const { return stations_; }
    // The simulated world (of the simulated sides).
    sim::SimBackend& backend() { return transports_.simulation(); }
    hosting::PlantTransports& transports() { return transports_; }
    qt::PanelLanguage& language() { return language_; }
    qt::ErrorReportList& reports() { return reports_; }

  private:
    QWidget* simulationPane();
    void acceptCommands();

    plant::Plant plant_;
    // Before the transports: the MQTT session's problems are handed to it from its start on.
    qt::ErrorReportList reports_;
    // Before the transports: the MQTT session hands commands to it until it stops.
    hosting::CommandDesk commands_;
    hosting::PlantTransports transports_;
    std::unique_ptr<mqtt::CommandTopics> commandTopics_;
    SystemClock clock_;
    qt::ProcessLogViewer viewer_;
    hosting::QuietLogViewer quietViewer_{viewer_};
    qt::PanelLanguage language_;
    std::vector<hosting::StationVariables> stations_;
    std::vector<StationFaults> faults_;
    // Runs the cycles of the simulated plant of the simulated sides.
    QTimer simulationClock_;
    qt::OrviEnvironment environment_;
    std::unique_ptr<PanelWindow> window_;
    std::unique_ptr<ChangePrinter> printer_;
    std::unique_ptr<StationPublisher> publisher_;
};

}  // namespace mervane::panel
