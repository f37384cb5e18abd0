/*
 * Stands in for the log viewer by tracing its arguments, without starting a real process.
 */
#include "ScriptedViewer.h"

#include "backends/sim/ValueNotation.h"

namespace mervane::script {
namespace {

class ScriptedViewerProcess final : public ViewerProcess {
  public:
    explicit ScriptedViewerProcess(std::function<bool()> staysOpen)
        : staysOpen_(std::move(staysOpen)) {}
    // Answers at once, ignoring the timeout: true, meaning exited, unless a condition is set and
    // still holds.
    bool WaitForExit(int) override { return !staysOpen_ || !staysOpen_(); }

  private:
    std::function<bool()> staysOpen_;
};

}  // namespace

std::unique_ptr<ViewerProcess> ScriptedViewer::Start(const std::vector<std::string>& arguments) {
    std::string line = "viewer start";
    for (const auto& argument : arguments) {
        line += ' ';
        line += sim::quoted(argument);
    }
    // A failed start is reported as a null pointer, not an exception.
    if (faults_.consume("viewer.start")) {
        trace_.line(line + " FAILS");
        return nullptr;
    }
    trace_.line(std::move(line));
    return std::make_unique<ScriptedViewerProcess>(staysOpen_);
}

}  // namespace mervane::script
