#pragma once

#include <chrono>
#include <optional>

namespace mervane::gateway {

// Tells systemd how the service is doing, when it runs as a service of Type=notify (the
// variable NOTIFY_SOCKET is set); otherwise every call does nothing.
class SystemdNotifier {
  public:
    SystemdNotifier();

    void ready();
    // A reload begins; `ready` tells its end.
    void reloading();
    void stopping();
    void watchdog();
    // The watchdog's interval when systemd asks for one; the service must report well within it.
    std::optional<std::chrono::microseconds> watchdogInterval() const { return watchdog_; }

  private:
    std::optional<std::chrono::microseconds> watchdog_;
};

}  // namespace mervane::gateway
