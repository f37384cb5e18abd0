/*
 * Builds the control's surface from scripted elements that report to one trace.
 */
#include "ScriptedSite.h"

namespace mervane::script {

ScriptedSite::ScriptedSite(Trace& trace, sim::FaultPlan& faults)
    : timer_(trace),
      commandLevel_(trace, "CommandLevel", design::CommandLevelCaption, true),
      commandLogFile_(trace, "CommandLogFile", design::CommandLogFileCaption, true),
      commandReset_(trace, "CommandReset", design::CommandResetCaption, false),
      shapeKomm_(trace, "ShapeKomm"),
      kommText_(trace, "KommText"),
      fehlerText_(trace, "FehlerText"),
      überschrift_(trace, "Überschrift"),
      language_(trace, faults) {}

// Without a hook this does nothing, so a site used without a runner needs no message loop.
void ScriptedSite::DoEvents() {
    if (doEvents_) {
        doEvents_();
    }
}

}  // namespace mervane::script
