#pragma once

#include <QString>

#include "log/LogPorts.h"

namespace mervane::qt {

// Starts the log viewer as a process of its own, with an argument list and never through a
// shell: the program named by the environment variable MERVANE_LOG_VIEWER, else "xdg-open".
class ProcessLogViewer final : public LogViewer {
  public:
    std::unique_ptr<ViewerProcess> Start(const std::vector<std::string>& arguments) override;

    // The program that `Start` runs.
    static QString program();
};

}  // namespace mervane::qt
