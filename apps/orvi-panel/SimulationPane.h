#pragma once

#include <QWidget>
#include <vector>

#include "apps/orvi-panel/StationFaults.h"
#include "hosting/simulation/SimulatedPlcProgram.h"
#include "qt/PanelLanguage.h"

namespace mervane::panel {

// The controls with which the user breaks and mends the simulated world, one row a station: on
// a simulated server the server's status answer and failing server reads and writes, on a
// simulated PLC an unreachable PLC and a stopped PLC program; and on a simulated server, for the
// whole server, refused new connections. Its labels follow the panel's language; a long station
// name is elided, whole in its tooltip.
class SimulationPane : public QWidget {
    Q_OBJECT

  public:
    // The widest a station's name is shown, in pixels.
    static constexpr int StationWidth = 160;

    // `plcProgram` is the simulated PLC's program; null: the PLC is not simulated.
    SimulationPane(sim::SimBackend& backend, std::vector<StationFaults>& stations,
                   hosting::SimulatedPlcProgram* plcProgram, bool simulatedServer,
                   const qt::PanelLanguage& language, QWidget* parent = nullptr);
};

}  // namespace mervane::panel
