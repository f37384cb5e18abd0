#pragma once

#include <sys/epoll.h>

#include <array>
#include <chrono>
#include <cstdint>

namespace mervane::simplant {

using SteadyTime = std::chrono::steady_clock::time_point;

// Something with a descriptor to be told when it is ready.
class Watcher {
  public:
    virtual ~Watcher() = default;
    // `events` as epoll reports them (EPOLLIN, EPOLLHUP, EPOLLERR).
    virtual void ready(std::uint32_t events, SteadyTime now) = 0;
};

// An epoll set for thousands of descriptors, itself one descriptor for the program's poll loop:
// the cost of a wake-up follows the descriptors that are ready, not those that are watched, and
// no descriptor number is too high for it (select() stops at 1023).
class EventPoller {
  public:
    EventPoller();
    ~EventPoller();
    EventPoller(const EventPoller&) = delete;
    EventPoller& operator=(const EventPoller&) = delete;

    // Readable when a watched descriptor is ready.
    int descriptor() const { return epoll_; }

    // Watches `fd` for input (`reading` true) or for nothing but hang-ups.
    void watch(int fd, Watcher& watcher, bool reading);
    void setReading(int fd, Watcher& watcher, bool reading);
    // Before `fd` is closed or `watcher` goes: it is told nothing more, also of events already
    // taken in the batch being dispatched.
    void forget(int fd, const Watcher& watcher);

    // Tells every watcher that is ready now, without waiting.
    void dispatch(SteadyTime now);

  private:
    int epoll_;
    std::array<epoll_event, 256> batch_{};
    int batchSize_ = 0;
};

}  // namespace mervane::simplant
