/*
 * Each wait first asks whether the caller runs on a fiber: if so, the scheduler parks it,
 * otherwise the thread itself blocks until the deadline.
 */
#include "fibers/Wait.h"

#include <poll.h>

#include <cerrno>
#include <thread>

namespace mervane::fibers {

bool onFiber() {
    return Scheduler::current() != nullptr && Scheduler::currentFiber() != nullptr;
}

int waitReady(int fd, short events, Deadline deadline) {
    if (onFiber()) {
        return Scheduler::current()->waitReady(fd, events, deadline);
    }
    for (;;) {
        // Rounded up, so 0.4 ms left polls for 1 ms instead of counting as passed.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return 0;
        }
        pollfd waiting{fd, events, 0};
        const int ready =
            ::poll(&waiting, 1, static_cast<int>(std::min<long long>(left.count(), 1 << 30)));
        // A signal, or a poll that ran out (as one capped at 2^30 ms may), goes round again with
        // the time left.
        if (ready != 0 && !(ready < 0 && errno == EINTR)) {
            return ready > 0 ? 1 : -1;
        }
    }
}

void sleepUntil(Deadline deadline) {
    if (onFiber()) {
        Scheduler& scheduler = *Scheduler::current();
        scheduler.park(scheduler.nextTicket(), deadline);
        return;
    }
    std::this_thread::sleep_until(deadline);
}

}  // namespace mervane::fibers
