#pragma once

#include "ports/LogPorts.h"

namespace mervane::hosting {

// The host's log viewer, quiet while a command runs on the calling thread: an operator's log
// command does to the control what a click does (the button turns grey) but starts no viewer
// and makes no report about a missing one. Outside a command it starts the host's viewer.
class QuietLogViewer final : public LogViewer {
  public:
    explicit QuietLogViewer(LogViewer& viewer) : viewer_(viewer) {}

    std::unique_ptr<ViewerProcess> Start(const std::vector<std::string>& arguments) override;

    // Keeps every QuietLogViewer of this thread quiet while it lives.
    class Quiet {
      public:
        Quiet();
        ~Quiet();
        Quiet(const Quiet&) = delete;
        Quiet& operator=(const Quiet&) = delete;
    };

  private:
    LogViewer& viewer_;
};

}  // namespace mervane::hosting
