/*
 * Runs many fibers on one thread. Each turn of run takes over what other threads queued, resumes
 * the ready fibers until none is left, then sleeps in epoll until a descriptor, a timer or wakeFd_
 * needs it. A fiber waits by drawing a ticket, making it known to whoever shall wake it, and
 * parking; wakeHere puts it back into ready_ if that park still lasts. ready_, timers_ and the
 * descriptor slots belong to the scheduler's own thread, while other threads go through the lists
 * under remoteMutex_.
 */
#include "fibers/Scheduler.h"

#include "fibers/Sockets.h"

#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <system_error>

#include <boost/context/protected_fixedsize_stack.hpp>

namespace mervane::fibers {
namespace {

// The stack of a fiber: room for a control's deepest calls (a pass with its log writes and
// reports); the sanitizers' red zones need several times as much. Pages are only committed when
// touched, and a guard page ends each stack.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t StackSize = 1024 * 1024;
#else
constexpr std::size_t StackSize = 256 * 1024;
#endif
// How long an idle scheduler sleeps at most before it looks at its stop flag again.
constexpr int IdleWaitMs = 1000;
constexpr int EventBatch = 256;

// Set while run and resume are active on this thread; null tells code such as ConditionVariable
// and Local that it runs on no scheduler or fiber.
thread_local Scheduler* runningScheduler = nullptr;
thread_local std::shared_ptr<FiberState> runningFiber;

std::uint32_t epollEvents(short events) {
    // One event disarms the descriptor but leaves it in the epoll set, so each wait has to arm it
    // anew.
    std::uint32_t mask = EPOLLONESHOT;
    if ((events & POLLIN) != 0) {
        mask |= EPOLLIN | EPOLLRDHUP;
    }
    if ((events & POLLOUT) != 0) {
        mask |= EPOLLOUT;
    }
    return mask;
}

int checked(int result, const char* what) {
    if (result < 0) {
        throw std::system_error(errno, std::system_category(), what);
    }
    return result;
}

}  // namespace

Scheduler::Scheduler()
    : epoll_(checked(::epoll_create1(EPOLL_CLOEXEC), "epoll_create1")),
      wakeFd_(checked(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC), "eventfd")) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = wakeFd_;
    checked(::epoll_ctl(epoll_, EPOLL_CTL_ADD, wakeFd_, &event), "epoll_ctl");
}

Scheduler::~Scheduler() {
    ::close(wakeFd_);
    ::close(epoll_);
}

Scheduler* Scheduler::current() {
    return runningScheduler;
}

const std::shared_ptr<FiberState>& Scheduler::currentFiber() {
    return runningFiber;
}

void Scheduler::spawn(std::function<void()> body) {
    auto fiber = std::make_shared<FiberState>();
    fiber->owner = this;
    fiber->body = std::move(body);
    // Counted from here and not from the first run, so that run doesn't end while a new fiber
    // still lies in spawned_.
    live_.fetch_add(1);
    bool first = false;
    {
        const std::lock_guard lock(remoteMutex_);
        // Only the caller that finds both lists empty writes to wakeFd_; takeRemoteWakes empties
        // both together, so that one write covers what is added until then.
        first = spawned_.empty() && remoteWakes_.empty();
        spawned_.push_back(std::move(fiber));
    }
    if (first) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(wakeFd_, &one, sizeof one);
    }
}

void Scheduler::stop() {
    // Set before the write, so that the thread it wakes sees the flag. Fibers still alive run to
    // their end before run returns.
    stopping_.store(true);
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wakeFd_, &one, sizeof one);
}

void Scheduler::run() {
    runningScheduler = this;
    while (!(stopping_.load() && live_.load() == 0)) {
        takeRemoteWakes();
        while (!ready_.empty()) {
            std::shared_ptr<FiberState> fiber = std::move(ready_.front());
            ready_.pop_front();
            resume(fiber);
        }
        // The last fiber may have ended in this very turn; without this test the thread could
        // sleep for up to IdleWaitMs first.
        if (stopping_.load() && live_.load() == 0) {
            break;
        }
        waitForEvents(nextTimeoutMs());
        expireTimers();
    }
    runningScheduler = nullptr;
}

void Scheduler::resume(const std::shared_ptr<FiberState>& fiber) {
    if (!fiber->context) {
        // First run: the fiber starts its body and comes back here when it parks or ends.
        fiber->context = boost::context::fiber(
            std::allocator_arg, boost::context::protected_fixedsize_stack(StackSize),
            [raw = fiber.get()](boost::context::fiber&& resumer) {
                raw->resumer = std::move(resumer);
                raw->body();
                // Destroys what the body captured while still on the fiber, where its Local values
                // can be reached.
                raw->body = nullptr;
                raw->done = true;
                return std::move(raw->resumer);
            });
    }
    runningFiber = fiber;
    // Comes back when the fiber parks, with its suspended context, or when it ends, with an empty
    // one.
    fiber->context = std::move(fiber->context).resume();
    runningFiber.reset();
    if (fiber->done) {
        fiber->context = {};
        live_.fetch_sub(1);
    }
}

void Scheduler::suspend(FiberState& fiber) {
    // Switches to the scheduler's loop; the call returns when resume next picks this fiber, and
    // stores the new way back.
    fiber.resumer = std::move(fiber.resumer).resume();
}

std::uint64_t Scheduler::nextTicket() {
    // Must run on a fiber. The ticket is drawn before the waiter is made known, so that a wake can
    // name a park that hasn't begun.
    return ++runningFiber->ticket;
}

bool Scheduler::park(std::uint64_t ticket, Deadline deadline) {
    const std::shared_ptr<FiberState> fiber = runningFiber;
    // The wake came between nextTicket and here: with ticket 5 and woken at 5 there is nothing to
    // wait for. One that comes after this test from another thread is queued, and is taken up once
    // the fiber has parked.
    if (fiber->woken.load() >= ticket) {
        return true;
    }
    // Against the clock as this thread's turn last read it, which is never ahead: a deadline
    // that passed since then parks all the same, and the next turn's timers end the park.
    if (deadline <= lastRead_) {
        return false;
    }
    if (deadline != Deadline::max()) {
        timers_.add(fiber, ticket, deadline);
    }
    fiber->parked = true;
    fiber->timedOut = false;
    suspend(*fiber);
    return !fiber->timedOut;
}

Scheduler::FdWaiter& Scheduler::waiterSlot(int fd) {
    const auto slot = static_cast<std::size_t>(fd);
    if (slot >= fdWaiters_.size()) {
        fdWaiters_.resize(slot + 1);
    }
    return fdWaiters_[slot];
}

int Scheduler::waitReady(int fd, short events, Deadline deadline) {
    if (fd < 0) {
        errno = EBADF;
        return -1;
    }
    FdWaiter& waiter = waiterSlot(fd);
    // Zero marks a one-shot registration, which waitForEvents treats differently from a socket
    // that stays in the set.
    waiter.kept = 0;
    try {
        arm(fd, events);
    } catch (const std::system_error& failure) {
        errno = failure.code().value();
        return -1;
    }
    return parkFor(waiter, fd, events, deadline);
}

int Scheduler::waitSocketReady(int fd, short events, Deadline deadline) {
    const std::uint32_t generation = socketGeneration(fd);
    if (generation == NoGeneration) {
        return waitReady(fd, events, deadline);
    }
    FdWaiter& waiter = waiterSlot(fd);
    // Stored one higher so that 0 can mean not kept. If generation 4 left a 5 here and the
    // descriptor now belongs to generation 5, then 5 differs from 6 and the socket is added anew.
    if (waiter.kept != generation + 1) {
        // Added once for this socket; the kernel reports at once what it is ready for already.
        epoll_event event{};
        // Edge-triggered: data left unread raises no new event by itself, so a caller should read
        // or write until it would block before it waits again.
        event.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
        event.data.fd = fd;
        if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event) != 0 &&
            (errno != EEXIST || ::epoll_ctl(epoll_, EPOLL_CTL_MOD, fd, &event) != 0)) {
            return -1;
        }
        waiter.kept = generation + 1;
    }
    return parkFor(waiter, fd, events, deadline);
}

int Scheduler::parkFor(FdWaiter& waiter, int fd, short events, Deadline deadline) {
    const std::uint64_t ticket = nextTicket();
    waiter.fiber = runningFiber;
    waiter.ticket = ticket;
    waiter.events = events;
    const bool woken = park(ticket, deadline);
    // The slots may have moved meanwhile (a wait for a higher descriptor).
    FdWaiter& after = fdWaiters_[static_cast<std::size_t>(fd)];
    // Another fiber may have waited for the same descriptor since and taken the slot; its entry
    // must stay.
    if (after.ticket == ticket) {
        after.fiber.reset();
        after.ticket = 0;
    }
    return woken ? 1 : 0;
}

void Scheduler::socketEvent(FdWaiter& waiter, int fd, std::uint32_t events) {
    if (!waiter.fiber) {
        // Nobody waits (a reply after its time-out, or the socket waited for on another
        // thread): it leaves this set, and the next wait here adds it again with its state.
        ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
        waiter.kept = 0;
        return;
    }
    // An error or hang-up wakes the fiber whatever it waits for, so that its next call on the
    // socket meets it.
    std::uint32_t wanted = EPOLLERR | EPOLLHUP;
    if ((waiter.events & POLLIN) != 0) {
        wanted |= EPOLLIN | EPOLLRDHUP;
    }
    if ((waiter.events & POLLOUT) != 0) {
        wanted |= EPOLLOUT;
    }
    if ((events & wanted) != 0) {
        const std::shared_ptr<FiberState> fiber = std::move(waiter.fiber);
        waiter.fiber.reset();
        wakeHere(fiber, waiter.ticket, false);
    }
}

void Scheduler::arm(int fd, short events) {
    epoll_event event{};
    event.events = epollEvents(events);
    event.data.fd = fd;
    // A descriptor armed before is still in the set and needs just the change; ENOENT means its
    // first use, or that closing it removed it.
    if (::epoll_ctl(epoll_, EPOLL_CTL_MOD, fd, &event) == 0) {
        return;
    }
    if (errno != ENOENT) {
        throw std::system_error(errno, std::system_category(), "epoll_ctl");
    }
    checked(::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event), "epoll_ctl");
}

void Scheduler::wake(const std::shared_ptr<FiberState>& fiber, std::uint64_t ticket) {
    std::uint64_t seen = fiber->woken.load();
    // woken only rises: with 7 stored, a late wake for 5 changes nothing. A failed exchange
    // reloads `seen` for the next test.
    while (seen < ticket && !fiber->woken.compare_exchange_weak(seen, ticket)) {
    }
    Scheduler* owner = fiber->owner;
    // On the owner's thread ready_ and timers_ can be changed directly; from elsewhere the wake is
    // queued for the owner's next turn.
    if (runningScheduler == owner) {
        owner->wakeHere(fiber, ticket, false);
        return;
    }
    bool first = false;
    {
        const std::lock_guard lock(owner->remoteMutex_);
        first = owner->remoteWakes_.empty() && owner->spawned_.empty();
        owner->remoteWakes_.push_back(Wake{fiber, ticket});
    }
    if (first) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(owner->wakeFd_, &one, sizeof one);
    }
}

void Scheduler::wakeHere(const std::shared_ptr<FiberState>& fiber, std::uint64_t ticket,
                         bool timedOut) {
    // The first wake ends a park and later ones stop here. If a notify and the timer both name
    // ticket 5, whichever comes second finds the fiber no longer parked, or parked with a higher
    // ticket.
    if (!fiber->parked || fiber->ticket != ticket) {
        return;
    }
    fiber->parked = false;
    fiber->timedOut = timedOut;
    timers_.parkEnded(*fiber);
    ready_.push_back(fiber);
}

void Scheduler::takeRemoteWakes() {
    std::vector<Wake> wakes;
    std::vector<std::shared_ptr<FiberState>> spawned;
    {
        const std::lock_guard lock(remoteMutex_);
        // Swapping keeps the lock short, and wakeHere then runs without it.
        wakes.swap(remoteWakes_);
        spawned.swap(spawned_);
    }
    for (std::shared_ptr<FiberState>& fiber : spawned) {
        ready_.push_back(std::move(fiber));
    }
    for (const Wake& wake : wakes) {
        wakeHere(wake.fiber, wake.ticket, false);
    }
}

void Scheduler::expireTimers() {
    lastRead_ = std::chrono::steady_clock::now();
    while (const std::optional<Timers::Timer> timer = timers_.takeDue(lastRead_)) {
        // The true makes park return false, which waitReady passes on as 0.
        wakeHere(timer->fiber, timer->ticket, true);
    }
}

int Scheduler::nextTimeoutMs() {
    if (!ready_.empty()) {
        return 0;
    }
    // Only a park that still waits counts: an ended timer would wake the thread for nothing.
    const std::optional<Deadline> earliest = timers_.earliest();
    if (!earliest) {
        return IdleWaitMs;
    }
    lastRead_ = std::chrono::steady_clock::now();
    // Rounded up, since 0.3 ms cut down to 0 would make the loop spin until the deadline. A passed
    // deadline gives 0, and one 7 s away gives 1000.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*earliest - lastRead_);
    return static_cast<int>(
        std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, IdleWaitMs));
}

void Scheduler::waitForEvents(int timeoutMs) {
    // Filled by the kernel up to `count`; not cleared first.
    std::array<epoll_event, EventBatch> events;
    // A failed call, such as one interrupted by a signal, gives -1; the loop below is skipped and
    // the turn goes on.
    const int count = ::epoll_wait(epoll_, events.data(), EventBatch, timeoutMs);
    for (int index = 0; index < count; ++index) {
        const int fd = events[static_cast<std::size_t>(index)].data.fd;
        if (fd == wakeFd_) {
            std::uint64_t value = 0;
            // Resets the counter, as epoll would otherwise report wakeFd_ again at once. The
            // queued work itself is taken at the start of the next turn.
            [[maybe_unused]] const auto read = ::read(wakeFd_, &value, sizeof value);
            continue;
        }
        const auto slot = static_cast<std::size_t>(fd);
        if (slot >= fdWaiters_.size()) {
            continue;
        }
        FdWaiter& waiter = fdWaiters_[slot];
        if (waiter.kept != 0) {
            socketEvent(waiter, fd, events[static_cast<std::size_t>(index)].events);
        } else if (waiter.fiber) {
            const std::shared_ptr<FiberState> fiber = std::move(waiter.fiber);
            // The slot is emptied before the wake, but its ticket stays, because parkFor compares
            // it when the fiber resumes.
            waiter.fiber.reset();
            wakeHere(fiber, waiter.ticket, false);
        }
    }
}

}  // namespace mervane::fibers
