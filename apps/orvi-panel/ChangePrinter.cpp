/*
 * Prints a control's station line when DisplayChanges hands the control on and its text differs
 * from the one last printed for it.
 */
#include "apps/orvi-panel/ChangePrinter.h"

#include <utility>
#include "hosting/station/StationView.h"

namespace mervane::panel {

ChangePrinter::ChangePrinter(std::vector<qt::OrviWidget*> controls, std::ostream& out,
                             QObject* parent)
    : QObject(parent),
      controls_(std::move(controls)),
      printed_(controls_.size()),
      changes_(
          controls_, [this](std::size_t i) { printIfChanged(i); }, this),
      out_(out) {}

void ChangePrinter::printIfChanged(std::size_t i) {
    if (!controls_[i]->control().initDone()) {
        return;  // not started yet: it has no station to name
    }
    std::string line =
        hosting::stationLine(hosting::viewOf(controls_[i]->control(), controls_[i]->children()),
                             hosting::LineState::Hidden);
    // A lamp that goes from green to red and back within one refresh yields the same line and
    // prints nothing.
    if (line != printed_[i]) {
        out_ << line << std::endl;
        printed_[i] = std::move(line);
    }
}

}  // namespace mervane::panel
