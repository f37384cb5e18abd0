/*
 * Lets fibers and threads wait on one object by keeping them apart: fibers in a linked list
 * guarded by mutex_, threads on threads_. wait_until chooses by whether its caller runs on a
 * fiber. A fiber lists itself, releases the caller's lock and parks; a notify takes it off the
 * list and wakes it by its ticket.
 */
#include "fibers/ConditionVariable.h"

#include "fibers/Scheduler.h"

namespace mervane::fibers {

void ConditionVariable::list(FiberWaiter& waiter) {
    waiter.previous = last_;
    waiter.next = nullptr;
    (last_ != nullptr ? last_->next : first_) = &waiter;
    last_ = &waiter;
}

void ConditionVariable::unlist(FiberWaiter& waiter) {
    (waiter.previous != nullptr ? waiter.previous->next : first_) = waiter.next;
    (waiter.next != nullptr ? waiter.next->previous : last_) = waiter.previous;
    waiter.previous = waiter.next = nullptr;
}

void ConditionVariable::take(FiberWaiter& waiter) {
    unlist(waiter);
    // Tells the waiter not to unlist itself again: with both its links null by now, a second
    // unlist would empty first_ and last_ and lose the other waiters.
    waiter.taken = true;
    Scheduler::wake(waiter.fiber, waiter.ticket);
}

void ConditionVariable::notify_one() {
    {
        const std::lock_guard lock(mutex_);
        if (first_ != nullptr) {
            take(*first_);
        }
    }
    // A thread may wait too; waking one of each kind at worst ends one wait spuriously.
    threads_.notify_one();
}

void ConditionVariable::notify_all() {
    {
        const std::lock_guard lock(mutex_);
        while (first_ != nullptr) {
            take(*first_);
        }
    }
    threads_.notify_all();
}

std::cv_status ConditionVariable::wait_until(std::unique_lock<std::mutex>& lock,
                                             Clock::time_point deadline) {
    Scheduler* scheduler = Scheduler::current();
    if (scheduler == nullptr || !Scheduler::currentFiber()) {
        if (deadline == Clock::time_point::max()) {
            threads_.wait(lock);
            return std::cv_status::no_timeout;
        }
        return threads_.wait_until(lock, deadline);
    }
    const std::uint64_t ticket = scheduler->nextTicket();
    FiberWaiter waiter{Scheduler::currentFiber(), ticket};
    {
        const std::lock_guard own(mutex_);
        // Listed before the caller's lock is released, so a notifier that changes the condition
        // under that lock finds this fiber. A wake that comes before the park is remembered by its
        // ticket, and park then returns at once.
        list(waiter);
    }
    lock.unlock();
    const bool woken = scheduler->park(ticket, deadline);
    {
        // A notify lists the waiter out before it wakes it; a wait that timed out does so itself.
        const std::lock_guard own(mutex_);
        if (!waiter.taken) {
            unlist(waiter);
        }
    }
    lock.lock();
    return woken ? std::cv_status::no_timeout : std::cv_status::timeout;
}

}  // namespace mervane::fibers
