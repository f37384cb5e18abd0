#pragma once

#include <QTimer>

#include "ports/SitePorts.h"

namespace mervane::qt {

// The control's timer child: ticks every interval while enabled.
class StepTimer final : public Timer {
  public:
    StepTimer(int intervalMilliseconds, QObject* parent);

    bool Enabled() override { return timer_->isActive(); }
    void SetEnabled(bool enabled) override;

    QTimer& qtimer() { return *timer_; }

  private:
    QTimer* timer_;
};

}  // namespace mervane::qt
