#pragma once

#include <QWidget>
#include <vector>

#include "apps/orvi-panel/PanelFile.h"
#include "qt/ErrorReportList.h"
#include "qt/OrviWidget.h"

namespace mervane::panel {

// The panel screen: the language switch, one control per machine of the panel file, the pane
// of the simulated world below them, and the list of error reports.
class PanelWindow : public QWidget {
    Q_OBJECT

  public:
    // `simulation` becomes part of the window.
    PanelWindow(const PanelFile& file, qt::OrviEnvironment& environment,
                qt::ErrorReportList& reports, QWidget* simulation, QWidget* parent = nullptr);

    const std::vector<qt::OrviWidget*>& controls() const { return controls_; }

  private:
    std::vector<qt::OrviWidget*> controls_;
};

}  // namespace mervane::panel
