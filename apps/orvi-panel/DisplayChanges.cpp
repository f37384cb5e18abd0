/*
 * Collects changed controls by index and hands them on from a zero-delay timer, which fires once
 * control is back in the event loop.
 */
#include "apps/orvi-panel/DisplayChanges.h"

#include <QTimer>
#include <utility>

namespace mervane::panel {

DisplayChanges::DisplayChanges(const std::vector<qt::OrviWidget*>& controls,
                               std::function<void(std::size_t)> changed, QObject* parent)
    : QObject(parent), changed_(std::move(changed)), pending_(controls.size(), false) {
    for (std::size_t i = 0; i < controls.size(); ++i) {
        connect(controls[i], &qt::OrviWidget::displayChanged, this, [this, i] {
            if (pending_[i]) {
                return;
            }
            pending_[i] = true;
            order_.push_back(i);
            // Only the first entry sets the timer; later ones join its run.
            if (order_.size() == 1) {
                QTimer::singleShot(0, this, &DisplayChanges::handOn);
            }
        });
    }
}

void DisplayChanges::handOn() {
    // The list is emptied first, so a change signalled during `changed_` starts a new run.
    for (const std::size_t i : std::exchange(order_, {})) {
        pending_[i] = false;
        changed_(i);
    }
}

}  // namespace mervane::panel
