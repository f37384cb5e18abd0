#include "apps/orvi-gateway/DisplayPrinter.h"

#include "backends/sim/ValueNotation.h"

namespace mervane::gateway {

std::string displayLine(const headless::StationDisplay& display) {
    std::string line = display.station +
                       " state=" + (display.state ? std::to_string(*display.state) : "-") +
                       " lamp=" + lampName(display.lamp) + " komm=" + sim::quoted(display.comm) +
                       " fehler=" + sim::quoted(display.error.value_or(""));
    if (display.stopped) {
        line += " stopped";
    }
    return line;
}

void DisplayPrinter::changed(const headless::StationDisplay& display) {
    Shown shown{display.lamp, display.comm, display.error, display.stopped};
    const std::lock_guard lock(mutex_);
    const auto [printed, added] = printed_.try_emplace(display.station, shown);
    if (!added) {
        if (printed->second == shown) {
            return;
        }
        printed->second = std::move(shown);
    }
    out_ << displayLine(display) << std::endl;
}

}  // namespace mervane::gateway
