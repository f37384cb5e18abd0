#include "qt/StepTimer.h"

namespace mervane::qt {

StepTimer::StepTimer(int intervalMilliseconds, QObject* parent) : timer_(new QTimer(parent)) {
    timer_->setInterval(intervalMilliseconds);
}

// Enabling a running timer leaves it running, so that its next tick is not put off.
void StepTimer::SetEnabled(bool enabled) {
    if (!enabled) {
        timer_->stop();
    } else if (!timer_->isActive()) {
        timer_->start();
    }
}

}  // namespace mervane::qt
