/*
 * Records each error report as one trace line, and can be made to fail at its creation or at a
 * call.
 */
#include "RecordingErrorComponent.h"
#include "base/NumberText.h"

#include "backends/sim/ValueNotation.h"

namespace mervane::script {

void RecordingErrorComponent::ErrMessage(double& number, std::string& description,
                                         std::string& source, const std::string& reportText,
                                         bool firstReport) {
    std::string line = std::string("report ") + trueFalse(firstReport) + " " +
                       exactNumberText(number) + " " + source + " " + sim::quoted(description) +
                       " " + sim::quoted(reportText);
    // The line is printed before the throw, so the trace shows the attempted report with FAILS at
    // its end.
    if (faults_.consume("component.call")) {
        trace_.line(line + " FAILS");
        throw sim::FaultPlan::injectedFailure();
    }
    trace_.line(std::move(line));
}

ErrorComponentFactory recordingComponentFactory(Trace& trace, sim::FaultPlan& faults) {
    // The closure refers to the caller's trace and fault plan, and asks the plan anew at each
    // creation.
    return [&trace, &faults]() -> std::unique_ptr<ErrorComponent> {
        if (faults.consume("component.create")) {
            throw sim::FaultPlan::injectedFailure();
        }
        return std::make_unique<RecordingErrorComponent>(trace, faults);
    };
}

}  // namespace mervane::script
