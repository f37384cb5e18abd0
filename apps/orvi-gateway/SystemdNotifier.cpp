/*
 * Reports the service's state to systemd through sd_notify messages and asks for the watchdog's
 * interval once, at construction.
 */
#include "apps/orvi-gateway/SystemdNotifier.h"

#include <systemd/sd-daemon.h>
#include <time.h>

namespace mervane::gateway {

SystemdNotifier::SystemdNotifier() {
    std::uint64_t microseconds = 0;
    // The result is 0 when no watchdog is asked for and negative on an error; the interval then
    // stays empty.
    if (sd_watchdog_enabled(0, &microseconds) > 0 && microseconds > 0) {
        watchdog_ = std::chrono::microseconds(microseconds);
    }
}

void SystemdNotifier::ready() {
    sd_notify(0, "READY=1");
}

// With the time of the reload's start, as a service of Type=notify-reload must tell it.
void SystemdNotifier::reloading() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Whole microseconds: 2 s and 3,500 ns give 2,000,003.
    const auto microseconds = static_cast<unsigned long long>(now.tv_sec) * 1'000'000ULL +
                              static_cast<unsigned long long>(now.tv_nsec) / 1000ULL;
    sd_notifyf(0, "RELOADING=1\nMONOTONIC_USEC=%llu", microseconds);
}

void SystemdNotifier::stopping() {
    sd_notify(0, "STOPPING=1");
}

void SystemdNotifier::watchdog() {
    sd_notify(0, "WATCHDOG=1");
}

}  // namespace mervane::gateway
