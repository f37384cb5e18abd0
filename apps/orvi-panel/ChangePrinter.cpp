#include "apps/orvi-panel/ChangePrinter.h"

#include <QTimer>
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
    : QObject(parent), controls_(std::move(controls)), printed_(controls_.size()), out_(out) {
    for (qt::OrviWidget* control : controls_) {
        connect(control, &qt::OrviWidget::displayChanged, this, [this] {
            if (!pending_) {
                pending_ = true;
                QTimer::singleShot(0, this, &ChangePrinter::printChanged);
            }
        });
    }
}

void ChangePrinter::printChanged() {
    pending_ = false;
    for (std::size_t i = 0; i < controls_.size(); ++i) {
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
