#include "ScriptedSite.h"

namespace mervane::script {

ScriptedSite::ScriptedSite(Trace& trace, sim::FaultPlan& faults)
    : timer_(trace),
      commandLevel_(trace, "CommandLevel", "Command2", true),
      commandLogFile_(trace, "CommandLogFile", "Log file", true),
      commandReset_(trace, "CommandReset", "Reset", false),
      shapeKomm_(trace, "ShapeKomm"),
      kommText_(trace, "KommText"),
      fehlerText_(trace, "FehlerText"),
      überschrift_(trace, "Überschrift"),
      language_(trace, faults) {}

void ScriptedSite::DoEvents() {
    if (doEvents_) {
        doEvents_();
    }
}

}  // namespace mervane::script
