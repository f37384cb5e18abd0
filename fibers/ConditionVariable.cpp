#include "fibers/ConditionVariable.h"

#include "fibers/Scheduler.h"

namespace mervane::fibers {

void ConditionVariable::notify_one() {
    {
        const std::lock_guard lock(mutex_);
        if (!fibers_.empty()) {
            FiberWaiter* waiter = fibers_.front();
            fibers_.pop_front();
            waiter->taken = true;
            Scheduler::wake(waiter->fiber, waiter->ticket);
        }
    }
    // A thread may wait too; waking one of each kind at worst ends one wait spuriously.
    threads_.notify_one();
}

void ConditionVariable::notify_all() {
    {
        const std::lock_guard lock(mutex_);
        for (FiberWaiter* waiter : fibers_) {
            waiter->taken = true;
            Scheduler::wake(waiter->fiber, waiter->ticket);
        }
        fibers_.clear();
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
        fibers_.push_back(&waiter);
    }
    lock.unlock();
    const bool woken = scheduler->park(ticket, deadline);
    {
        // A notify lists the waiter out before it wakes it; a wait that timed out does so itself.
        const std::lock_guard own(mutex_);
        if (!waiter.taken) {
            fibers_.remove(&waiter);
        }
    }
    lock.lock();
    return woken ? std::cv_status::no_timeout : std::cv_status::timeout;
}

}  // namespace mervane::fibers
