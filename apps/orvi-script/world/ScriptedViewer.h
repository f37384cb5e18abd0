#pragma once

#include <functional>
#include <memory>

#include "Trace.h"
#include "backends/sim/FaultPlan.h"
#include "ports/LogPorts.h"

namespace mervane::script {

// The log viewer of a scripted run: prints `viewer start "ARG" ...`. While the fault target
// "viewer.start" is armed it cannot be started, as a missing program cannot. A started viewer
// ends at once, or stays open as long as the condition set by `setStaysOpenWhile` holds.
class ScriptedViewer final : public LogViewer {
  public:
    ScriptedViewer(Trace& trace, sim::FaultPlan& faults) : trace_(trace), faults_(faults) {}

    void setStaysOpenWhile(std::function<bool()> condition) { staysOpen_ = std::move(condition); }

    std::unique_ptr<ViewerProcess> Start(const std::vector<std::string>& arguments) override;

  private:
    Trace& trace_;
    sim::FaultPlan& faults_;
    std::function<bool()> staysOpen_;
};

}  // namespace mervane::script
