#pragma once

#include <memory>

#include "Trace.h"
#include "backends/sim/FaultPlan.h"
#include "log/ErrorReport.h"
#include "ports/LogPorts.h"

namespace mervane::script {

// The panel's error component in a scripted run: prints every report as
// `report FIRST NUMBER SOURCE "DESCRIPTION" "TEXT"`. A call fails while the fault target
// "component.call" is armed.
class RecordingErrorComponent final : public ErrorComponent {
  public:
    RecordingErrorComponent(Trace& trace, sim::FaultPlan& faults)
        : trace_(trace), faults_(faults) {}

    void ErrMessage(double& number, std::string& description, std::string& source,
                    const std::string& reportText, bool firstReport) override;

  private:
    Trace& trace_;
    sim::FaultPlan& faults_;
};

// Creates recording components for `ErrorReporting::process().install(...)`; the creation fails
// while the fault target "component.create" is armed. Both references must outlive the factory.
ErrorComponentFactory recordingComponentFactory(Trace& trace, sim::FaultPlan& faults);

}  // namespace mervane::script
