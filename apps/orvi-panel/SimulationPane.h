#pragma once

#include <QWidget>
#include <vector>

#include "apps/orvi-panel/SimulatedPlcProgram.h"
#include "apps/orvi-panel/StationFaults.h"

namespace mervane::panel {

// The controls with which the user breaks and mends the simulated world, one row a station:
// the server's status answer, failing server reads and writes, an unreachable PLC and a stopped
// PLC program; and for the whole server, refused new connections.
class SimulationPane : public QWidget {
    Q_OBJECT

  public:
    SimulationPane(sim::SimBackend& backend, std::vector<StationFaults>& stations,
                   SimulatedPlcProgram& plcProgram, QWidget* parent = nullptr);
};

}  // namespace mervane::panel
