#include "apps/orvi-panel/StopSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <atomic>
#include <csignal>

namespace mervane::panel {
namespace {

int stopPipe[2] = {-1, -1};
std::atomic<int> stopSignals{0};

// Only async-signal-safe calls here: the event loop does the rest.
void onStopSignal(int) {
    if (++stopSignals > 1) {
        ::_exit(1);
    }
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(stopPipe[1], &byte, 1);
}

}  // namespace

StopSignals::StopSignals() {
    if (::pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    notifier_ = std::make_unique<QSocketNotifier>(stopPipe[0], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [] {
        char byte = 0;
        [[maybe_unused]] const auto read = ::read(stopPipe[0], &byte, 1);
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

// The handlers stay: a signal during the panel's own termination still ends it at once.
StopSignals::~StopSignals() = default;

}  // namespace mervane::panel
