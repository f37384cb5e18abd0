#pragma once

#include <QObject>
#include <functional>

#include "base/Executor.h"

namespace mervane::qt {

// Runs a backend's events on the thread of a Qt object: each task becomes a queued call that the
// object's event loop runs when it is idle or while a control lets waiting messages run. Tasks
// still queued when the object is deleted are dropped by Qt.
class QueuedExecutor final : public Executor {
  public:
    explicit QueuedExecutor(QObject& context) : context_(context) {}
    void post(std::function<void()> task) override;

  private:
    QObject& context_;
};

}  // namespace mervane::qt
