#pragma once

#include "ports/LogPorts.h"

namespace mervane::headless {

// The log viewer of a host without a screen: there is none, so starting it fails with a report
// that names the log file to read instead.
class NoLogViewer final : public LogViewer {
  public:
    std::unique_ptr<ViewerProcess> Start(const std::vector<std::string>& arguments) override;
};

}  // namespace mervane::headless
