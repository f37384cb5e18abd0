/*
 * Maps ready descriptors to the objects that handle them. The address of each `Watcher` is stored
 * in the epoll set, so a watcher must stay at that address until `forget` is called. `dispatch`
 * fetches one batch and calls the watchers, which may forget themselves or others while it runs.
 */
#include "apps/orvi-sim/EventPoller.h"

#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <system_error>

namespace mervane::simplant {
namespace {

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what + ": " +
                             std::error_code(errno, std::system_category()).message());
}

epoll_event eventFor(Watcher& watcher, bool reading) {
    epoll_event event{};
    // An empty mask still lets epoll report hang-ups and errors, which it does without being
    // asked.
    event.events = reading ? EPOLLIN : 0u;
    event.data.ptr = &watcher;
    return event;
}

}  // namespace

EventPoller::EventPoller() : epoll_(::epoll_create1(EPOLL_CLOEXEC)) {
    if (epoll_ < 0) {
        fail("cannot make an epoll set");
    }
}

EventPoller::~EventPoller() {
    ::close(epoll_);
}

void EventPoller::watch(int fd, Watcher& watcher, bool reading) {
    epoll_event event = eventFor(watcher, reading);
    if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event) != 0) {
        fail("cannot watch descriptor " + std::to_string(fd));
    }
}

void EventPoller::setReading(int fd, Watcher& watcher, bool reading) {
    epoll_event event = eventFor(watcher, reading);
    if (::epoll_ctl(epoll_, EPOLL_CTL_MOD, fd, &event) != 0) {
        fail("cannot change the events of descriptor " + std::to_string(fd));
    }
}

void EventPoller::forget(int fd, const Watcher& watcher) {
    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
    // A watcher may be destroyed while its event still waits later in the current batch. Clearing
    // the pointer makes `dispatch` skip that entry.
    for (int i = 0; i < batchSize_; ++i) {
        if (batch_[static_cast<std::size_t>(i)].data.ptr == &watcher) {
            batch_[static_cast<std::size_t>(i)].data.ptr = nullptr;
        }
    }
}

void EventPoller::dispatch(SteadyTime now) {
    // At most 256 events are taken; descriptors left over stay ready and come with the next call.
    // A failed wait gives -1, so the loop does not run.
    batchSize_ = ::epoll_wait(epoll_, batch_.data(), static_cast<int>(batch_.size()), 0);
    for (int i = 0; i < batchSize_; ++i) {
        const epoll_event& event = batch_[static_cast<std::size_t>(i)];
        if (event.data.ptr != nullptr) {
            static_cast<Watcher*>(event.data.ptr)->ready(event.events, now);
        }
    }
    batchSize_ = 0;
}

}  // namespace mervane::simplant
