#include "apps/orvi-panel/ChangePrinter.h"

#include <QTimer>
#include <utility>
#include "backends/sim/ValueNotation.h"
#include "qt/ColourConversion.h"

namespace mervane::panel {

std::string lampName(Colour colour) {
    switch (colour) {
        case colour::Black:
            return "black";
        case colour::Green:
            return "green";
        case colour::Yellow:
            return "yellow";
        case colour::DarkRed:
            return "darkred";
        default:
            return qt::toQColor(colour).name().toStdString();
    }
}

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
      changed_(controls_.size(), false),
      out_(out) {
    for (std::size_t i = 0; i < controls_.size(); ++i) {
        connect(controls_[i], &qt::OrviWidget::displayChanged, this, [this, i] {
            if (changed_[i]) {
                return;
            }
            changed_[i] = true;
            changedOrder_.push_back(i);
            if (changedOrder_.size() == 1) {
                QTimer::singleShot(0, this, &ChangePrinter::printChanged);
            }
        });
    }
}

// Only the controls that signalled a change are looked at, in the order of their first change,
// so that a refresh of one control costs the same however many there are.
void ChangePrinter::printChanged() {
    for (const std::size_t i : std::exchange(changedOrder_, {})) {
        changed_[i] = false;
        if (!controls_[i]->control().initDone()) {
            continue;  // not started yet: it has no station to name
        }
        std::string line = displayLine(*controls_[i]);
        if (line != printed_[i]) {
            out_ << line << std::endl;
            printed_[i] = std::move(line);
        }
    }
}

}  // namespace mervane::panel
