#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/Export.h"

namespace mervane {

// The panel's error-message component.
class MERVANE_EXPORT ErrorComponent {
  public:
    virtual ~ErrorComponent() = default;
    virtual void ErrMessage(double& number, std::string& description, std::string& source,
                            const std::string& reportText, bool firstReport) = 0;
};

// A started log viewer.
class MERVANE_EXPORT ViewerProcess {
  public:
    virtual ~ViewerProcess() = default;
    // Waits at most `milliseconds` for the viewer to end; true when it has ended, the wait failed
    // or the host no longer waits for it (it is quitting), false when the time ran out.
    virtual bool WaitForExit(int milliseconds) = 0;
};

// Starts the host's log viewer with an argument list (never through a shell).
class MERVANE_EXPORT LogViewer {
  public:
    virtual ~LogViewer() = default;
    // The started viewer, or nothing when it cannot be started.
    virtual std::unique_ptr<ViewerProcess> Start(const std::vector<std::string>& arguments) = 0;
};

}  // namespace mervane
