#include "console/ConnectionPool.h"

#include <pthread.h>

namespace mervane::console {
namespace {

thread_local bool servingBeyondLimit = false;

}  // namespace

ConnectionPool::ConnectionPool(std::size_t limit, std::chrono::milliseconds idleEnd)
    : limit_(limit), idleEnd_(idleEnd) {}

ConnectionPool::~ConnectionPool() {
    shutdown();
}

bool ConnectionPool::overLimit() {
    return servingBeyondLimit;
}

std::size_t ConnectionPool::threads() const {
    const std::lock_guard lock(mutex_);
    return threads_.size();
}

void ConnectionPool::enqueue(std::function<void()> connection) {
    joinEnded();
    {
        const std::lock_guard lock(mutex_);
        const bool beyondLimit = open_ >= limit_;
        if (!beyondLimit) {
            ++open_;
        }
        waiting_.push_back(Waiting{std::move(connection), beyondLimit});
        // A thread more when every thread is busy, up to one per connection within the limit
        // and the one that turns connections away.
        if (idle_ < waiting_.size() && threads_.size() < limit_ + 1) {
            threads_.emplace_front();
            threads_.front() = std::thread([this, self = threads_.begin()] { serve(self); });
        }
    }
    ready_.notify_one();
}

void ConnectionPool::joinEnded() {
    Threads ended;
    {
        const std::lock_guard lock(mutex_);
        ended.splice(ended.end(), ended_);
    }
    for (std::thread& thread : ended) {
        thread.join();
    }
}

void ConnectionPool::shutdown() {
    Threads all;
    {
        const std::lock_guard lock(mutex_);
        if (stopping_) {
            return;
        }
        stopping_ = true;
        all.splice(all.end(), threads_);
        all.splice(all.end(), ended_);
    }
    ready_.notify_all();
    for (std::thread& thread : all) {
        thread.join();
    }
}

// The waiting connections are still served at a shutdown, so that each socket is closed.
void ConnectionPool::serve(Threads::iterator self) {
    pthread_setname_np(pthread_self(), "console");
    std::unique_lock lock(mutex_);
    while (true) {
        ++idle_;
        const bool woken =
            ready_.wait_for(lock, idleEnd_, [&] { return stopping_ || !waiting_.empty(); });
        --idle_;
        if (waiting_.empty()) {
            if (!woken && !stopping_) {
                // Ended by itself: the next connection or the shutdown joins it.
                ended_.splice(ended_.end(), threads_, self);
            }
            return;
        }
        Waiting next = std::move(waiting_.front());
        waiting_.pop_front();
        lock.unlock();
        servingBeyondLimit = next.beyondLimit;
        next.connection();
        lock.lock();
        if (!next.beyondLimit) {
            --open_;
        }
    }
}

}  // namespace mervane::console
