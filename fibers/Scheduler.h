#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "fibers/FiberState.h"
#include "fibers/Timers.h"

namespace mervane::fibers {

// Runs fibers on the one thread that calls `run`, and waits for what they wait for (a socket, a
// deadline, a wake from another thread) in one epoll set. A fiber runs until it parks or ends;
// then the next ready one runs. Descriptors are armed one-shot per wait, so a wait that timed
// out leaves nothing that can wake a later one.
class Scheduler {
  public:
    Scheduler();
    ~Scheduler();
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    // Makes `body` a fiber of this scheduler, to run soon; from any thread.
    void spawn(std::function<void()> body);
    // Runs the fibers until `stop` was asked and none is left.
    void run();
    // From any thread.
    void stop();
    // How many fibers live on it now.
    std::size_t fiberCount() const { return live_.load(); }
    // The timers it keeps now, those of parks that ended before their deadline included.
    std::size_t timerCount() const { return timers_.size(); }

    // The scheduler and fiber running the calling code; null when it runs on no fiber.
    static Scheduler* current();
    static const std::shared_ptr<FiberState>& currentFiber();

    // For the calling fiber of this scheduler: a new ticket to park with, and the park itself,
    // until a wake for the ticket or `deadline`; true when woken.
    std::uint64_t nextTicket();
    bool park(std::uint64_t ticket, Deadline deadline);
    // Waits for `fd` to be ready for `events` (POLLIN, POLLOUT) until `deadline`: 1 when ready,
    // 0 when the deadline passed, -1 with errno set. One waiter per descriptor at a time.
    int waitReady(int fd, short events, Deadline deadline);
    // The same for a socket that stays in the epoll set, edge-triggered (see Sockets.h).
    int waitSocketReady(int fd, short events, Deadline deadline);

    // Ends the park of `fiber` with `ticket`; from any thread.
    static void wake(const std::shared_ptr<FiberState>& fiber, std::uint64_t ticket);

  private:
    struct FdWaiter {
        std::shared_ptr<FiberState> fiber;
        std::uint64_t ticket = 0;
        short events = 0;
        // For a socket kept in the set: its generation (socketGeneration) plus one; else 0.
        std::uint32_t kept = 0;
    };
    struct Wake {
        std::shared_ptr<FiberState> fiber;
        std::uint64_t ticket;
    };

    void resume(const std::shared_ptr<FiberState>& fiber);
    void suspend(FiberState& fiber);
    // Makes the fiber ready when it is parked with `ticket`; on this scheduler's thread.
    void wakeHere(const std::shared_ptr<FiberState>& fiber, std::uint64_t ticket, bool timedOut);
    void takeRemoteWakes();
    void expireTimers();
    // Waits for the descriptors, the timers and the remote wakes, `timeoutMs` at most.
    void waitForEvents(int timeoutMs);
    int nextTimeoutMs();
    void arm(int fd, short events);
    FdWaiter& waiterSlot(int fd);
    // Parks the calling fiber as the waiter of `waiter`'s descriptor.
    int parkFor(FdWaiter& waiter, int fd, short events, Deadline deadline);
    // An event of a socket kept in the set; its waiter, if it waits for it, is woken.
    void socketEvent(FdWaiter& waiter, int fd, std::uint32_t events);

    const int epoll_;
    const int wakeFd_;
    std::deque<std::shared_ptr<FiberState>> ready_;
    Timers timers_;
    std::vector<FdWaiter> fdWaiters_;
    // The steady clock as this scheduler's loop read it last.
    Deadline lastRead_ = Deadline::min();
    std::atomic<std::size_t> live_{0};
    std::atomic<bool> stopping_{false};

    std::mutex remoteMutex_;
    std::vector<Wake> remoteWakes_;
    std::vector<std::shared_ptr<FiberState>> spawned_;
};

}  // namespace mervane::fibers
