#include "apps/orvi-gateway/SystemdNotifier.h"

#include <systemd/sd-daemon.h>

namespace mervane::gateway {

SystemdNotifier::SystemdNotifier() {
    std::uint64_t microseconds = 0;
    if (sd_watchdog_enabled(0, &microseconds) > 0 && microseconds > 0) {
        watchdog_ = std::chrono::microseconds(microseconds);
    }
}

void SystemdNotifier::ready() {
    sd_notify(0, "READY=1");
}

void SystemdNotifier::stopping() {
    sd_notify(0, "STOPPING=1");
}

void SystemdNotifier::watchdog() {
    sd_notify(0, "WATCHDOG=1");
}

}  // namespace mervane::gateway
