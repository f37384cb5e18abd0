#pragma once

#include <functional>

#include "ScriptedLanguage.h"
#include "SiteElements.h"
#include "Trace.h"
#include "backends/sim/FaultPlan.h"
#include "ports/SitePorts.h"

namespace mervane::script {

// The control's surface in a scripted run, with its children as they are at design time.
class ScriptedSite final : public ControlSite {
  public:
    ScriptedSite(Trace& trace, sim::FaultPlan& faults);

    ScriptedTimer& timer() override { return timer_; }
    ScriptedButton& CommandLevel() override { return commandLevel_; }
    ScriptedButton& CommandLogFile() override { return commandLogFile_; }
    ScriptedButton& CommandReset() override { return commandReset_; }
    ScriptedShape& ShapeKomm() override { return shapeKomm_; }
    ScriptedDisplay& KommText() override { return kommText_; }
    ScriptedDisplay& FehlerText() override { return fehlerText_; }
    ScriptedDisplay& Überschrift() override { return überschrift_; }
    ScriptedLanguage& VWLanguage() override { return language_; }

    // Runs the hook set here, if any (the runner's queue of commands for the message loop).
    void DoEvents() override;
    void setDoEvents(std::function<void()> hook) { doEvents_ = std::move(hook); }

    double HeightTwips() override { return heightTwips_; }
    void setHeightTwips(double twips) { heightTwips_ = twips; }

  private:
    ScriptedTimer timer_;
    ScriptedButton commandLevel_;
    ScriptedButton commandLogFile_;
    ScriptedButton commandReset_;
    ScriptedShape shapeKomm_;
    ScriptedDisplay kommText_;
    ScriptedDisplay fehlerText_;
    ScriptedDisplay überschrift_;
    ScriptedLanguage language_;
    std::function<void()> doEvents_;
    double heightTwips_ = design::HeightTwips;
};

}  // namespace mervane::script
