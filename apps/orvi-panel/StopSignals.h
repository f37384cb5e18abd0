#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <memory>

namespace mervane::panel {

// SIGINT and SIGTERM end the panel as closing its window does: the event loop quits, and the
// panel then terminates every control (state 0 to each PLC) and says `online` false. A second
// signal, while that runs, ends the process at once with status 1.
class StopSignals : public QObject {
  public:
    StopSignals();
    ~StopSignals() override;

  private:
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace mervane::panel
