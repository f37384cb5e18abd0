#include "console/ConnectionPool.h"

namespace mervane::console {
namespace {

thread_local bool servingBeyondLimit = false;

}  // namespace

ConnectionPool::ConnectionPool(std::size_t limit) : limit_(limit) {
    for (std::size_t i = 0; i < limit_; ++i) {
        threads_.emplace_back([this] { serve(connections_, false); });
    }
    threads_.emplace_back([this] { serve(refused_, true); });
}

ConnectionPool::~ConnectionPool() {
    shutdown();
}

bool ConnectionPool::overLimit() {
    return servingBeyondLimit;
}

void ConnectionPool::enqueue(std::function<void()> connection) {
    {
        const std::lock_guard lock(mutex_);
        if (open_ < limit_) {
            ++open_;
            connections_.push_back(std::move(connection));
        } else {
            refused_.push_back(std::move(connection));
        }
    }
    ready_.notify_all();
}

void ConnectionPool::shutdown() {
    {
        const std::lock_guard lock(mutex_);
        if (stopping_) {
            return;
        }
        stopping_ = true;
    }
    ready_.notify_all();
    for (std::thread& thread : threads_) {
        thread.join();
    }
}

// The queued connections are still served at a shutdown, so that each socket is closed.
void ConnectionPool::serve(std::deque<std::function<void()>>& queue, bool spare) {
    servingBeyondLimit = spare;
    while (true) {
        std::function<void()> connection;
        {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [&] { return stopping_ || !queue.empty(); });
            if (queue.empty()) {
                return;
            }
            connection = std::move(queue.front());
            queue.pop_front();
        }
        connection();
        if (!spare) {
            const std::lock_guard lock(mutex_);
            --open_;
        }
    }
}

}  // namespace mervane::console
