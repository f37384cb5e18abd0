#pragma once

#include <QString>

#include "ports/LogPorts.h"
#include "qt/QuitNotice.h"

namespace mervane::qt {

// Starts the log viewer with QProcess, with an argument list and never through a shell: the
// program named by the environment variable MERVANE_LOG_VIEWER, else "xdg-open" (which hands
// the file to the desktop's viewer and ends). Once the application is asked to quit, a started
// viewer counts as ended: the wait for it ends at once, so that an open viewer does not hold the
// end of the run; a viewer program still running then ends with the application. Make it while
// the application object exists, which it watches for that request.
class ProcessLogViewer final : public LogViewer {
  public:
    std::unique_ptr<ViewerProcess> Start(const std::vector<std::string>& arguments) override;

    // The program that `Start` runs.
    static QString program();

  private:
    QuitNotice quit_;
};

}  // namespace mervane::qt
