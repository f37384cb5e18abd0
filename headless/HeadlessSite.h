#pragma once

#include <functional>

#include "headless/PlantLanguage.h"
#include "headless/SiteElements.h"
#include "ports/SitePorts.h"

namespace mervane::headless {

// The control's surface without a screen: its children as plain state, at their design-time
// values, and the host's message handling as a hook (the event loop runs the tasks waiting for
// the control's thread there).
class HeadlessSite final : public ControlSite {
  public:
    explicit HeadlessSite(const PlantLanguage& language, std::function<void()> doEvents = {});

    SwitchTimer& timer() override { return timer_; }
    StateButton& CommandLevel() override { return commandLevel_; }
    StateButton& CommandLogFile() override { return commandLogFile_; }
    StateButton& CommandReset() override { return commandReset_; }
    StateLamp& ShapeKomm() override { return shapeKomm_; }
    StateDisplay& KommText() override { return kommText_; }
    StateDisplay& FehlerText() override { return fehlerText_; }
    StateDisplay& Überschrift() override { return überschrift_; }
    PlantLanguageSelector& VWLanguage() override { return language_; }
    void DoEvents() override;
    double HeightTwips() override { return design::HeightTwips; }

    // The captions before the two message lines.
    const StateDisplay& kommBeschriftung() const { return kommBeschriftung_; }
    const StateDisplay& fehlerBeschriftung() const { return fehlerBeschriftung_; }

  private:
    SwitchTimer timer_;
    StateButton commandLevel_{design::CommandLevelCaption, true};
    StateButton commandLogFile_{design::CommandLogFileCaption, true};
    StateButton commandReset_{design::CommandResetCaption, false};
    StateLamp shapeKomm_;
    StateDisplay kommText_;
    StateDisplay fehlerText_;
    StateDisplay überschrift_;
    StateDisplay kommBeschriftung_;
    StateDisplay fehlerBeschriftung_;
    PlantLanguageSelector language_;
    std::function<void()> doEvents_;
};

}  // namespace mervane::headless
