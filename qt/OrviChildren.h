/*
 * Lets the control's code reach its children as port interfaces, while the Qt side takes the same
 * objects as widgets, for instance to connect their signals. The accessors dereference without a
 * check, so every pointer must be set at construction.
 */
#pragma once

#include <QWidget>

#include "ports/SitePorts.h"
#include "qt/GraphicalButton.h"
#include "qt/IndexDisplay.h"
#include "qt/LampShape.h"
#include "qt/LanguageSelectorChild.h"
#include "qt/PanelLanguage.h"
#include "qt/StepTimer.h"

namespace mervane::qt {

// The control's surface on a Qt screen: its eleven children, placed on `surface` at their design
// positions, and the host's message handling.
class OrviChildren final : public ControlSite {
  public:
    static constexpr int TimerIntervalMilliseconds = 1000;

    OrviChildren(QWidget& surface, const PanelLanguage& language);

    Timer& timer() override { return timer_; }
    Button& CommandLevel() override { return *commandLevel; }
    Button& CommandLogFile() override { return *commandLogFile; }
    Button& CommandReset() override { return *commandReset; }
    Shape& ShapeKomm() override { return *shapeKomm; }
    TextDisplay& KommText() override { return *kommText; }
    TextDisplay& FehlerText() override { return *fehlerText; }
    TextDisplay& Überschrift() override { return *überschrift; }
    LanguageSelector& VWLanguage() override { return vwLanguage_; }
    void DoEvents() override;
    double HeightTwips() override;

    // Gives out the wrapped QTimer so that a handler can be connected to its `timeout`.
    QTimer& qtimer() { return timer_.qtimer(); }

    // These pointers are declared before `surface_` and so are initialized before it: their
    // initializers must use the constructor's parameter `surface`, not the member.
    GraphicalButton* const commandLevel;
    GraphicalButton* const commandLogFile;
    GraphicalButton* const commandReset;
    LampShape* const shapeKomm;
    IndexDisplay* const fehlerText;
    IndexDisplay* const fehlerBeschriftung;
    IndexDisplay* const kommText;
    IndexDisplay* const kommBeschriftung;
    IndexDisplay* const überschrift;

  private:
    QWidget& surface_;
    StepTimer timer_;
    LanguageSelectorChild vwLanguage_;
};

}  // namespace mervane::qt
