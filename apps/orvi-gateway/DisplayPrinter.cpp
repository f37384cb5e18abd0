/*
 * Prints a station's line only when what it shows differs from the last one printed; comparison
 * and write share one lock, so lines of different threads do not mix.
 */
#include "apps/orvi-gateway/DisplayPrinter.h"

namespace mervane::gateway {

void DisplayPrinter::changed(const hosting::StationView& view) {
    Shown shown{view.lamp, view.comm, view.error, view.stopped};
    const std::lock_guard lock(mutex_);
    const auto [printed, added] = printed_.try_emplace(view.station, shown);
    if (!added) {
        if (printed->second == shown) {
            return;
        }
        printed->second = std::move(shown);
    }
    out_.write(headless::Priority::Info, hosting::stationLine(view, hosting::LineState::Shown));
}

}  // namespace mervane::gateway
