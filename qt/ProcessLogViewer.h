#pragma once

#include <QString>

#include "log/ErrorReport.h"
#include "ports/LogPorts.h"
#include "qt/QuitNotice.h"

namespace mervane::qt {

// Starts the log viewer with QProcess, with an argument list and never through a shell: the
// program named by the environment variable MERVANE_LOG_VIEWER, else the panel's own viewer
// orvi-logview (beside the running program or the control library, else on the PATH).
// "xdg-open" hands the file to the desktop's viewer instead.
//
// A viewer that cannot be started, or that ends reporting a failure (a status other than 0),
// is reported to the error component with the program's name, the file and the reason; what the
// viewer prints goes nowhere, so that nothing reaches the terminal. Once the application is
// asked to quit, a started viewer counts as ended: the wait for it ends at once, so that an open
// viewer does not hold the end of the run; a viewer program still running then ends with the
// application. Make it while the application object exists, which it watches for that request.
class ProcessLogViewer final : public LogViewer {
  public:
    static constexpr const char* ProcedureName = "LogViewer.Start";

    std::unique_ptr<ViewerProcess> Start(const std::vector<std::string>& arguments) override;

    // The program that `Start` runs.
    static QString program();

  private:
    QuitNotice quit_;
    ReportOrigin origin_{"Log viewer", true, 33023};
};

}  // namespace mervane::qt
