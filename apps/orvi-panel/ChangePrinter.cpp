#include "apps/orvi-panel/ChangePrinter.h"

#include <utility>
#include "backends/sim/ValueNotation.h"
#include "qt/ColourConversion.h"

namespace mervane::panel {

std::string displayLine(qt::OrviWidget& control) {
    qt::OrviChildren& children = control.children();
    return control.control().interfaceState().StationId +
           " lamp=" + lampName(children.shapeKomm->FillColor()) +
           " komm=" + sim::quoted(children.kommText->TextOff()) +
           " fehler=" + sim::quoted(children.fehlerText->TextOff());
}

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
    std::string line = displayLine(*controls_[i]);
    if (line != printed_[i]) {
        out_ << line << std::endl;
        printed_[i] = std::move(line);
    }
}

}  // namespace mervane::panel
