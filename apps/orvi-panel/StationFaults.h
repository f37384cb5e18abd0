#pragma once

#include <optional>

#include "backends/sim/SimBackend.h"
#include "hosting/simulation/StationVariables.h"

namespace mervane::panel {

// The faults of one station that the simulation pane breaks and mends: what the server answers
// to the station's status query, whether the server's reads and writes of the station's
// variables fail, and whether the station's PLC variables can be reached at all.
class StationFaults {
  public:
    StationFaults(sim::SimBackend& backend, hosting::StationVariables variables)
        : backend_(backend), variables_(std::move(variables)) {}

    // The answer to the status query from now on; nothing: the query fails.
    void setStatusAnswer(std::optional<int> answer);
    void setServerReadsFail(bool fail);
    void setServerWritesFail(bool fail);
    void setPlcFails(bool fail);

    const hosting::StationVariables& variables() const { return variables_; }

  private:
    void arm(const std::string& target, bool fail);

    sim::SimBackend& backend_;
    hosting::StationVariables variables_;
};

// While `refuse` holds, the server's objects cannot be created: every new connection fails
// (a running control notices at its next new connection, after a reset).
void setConnectionsRefused(sim::SimBackend& backend, bool refuse);

}  // namespace mervane::panel
