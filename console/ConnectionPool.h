#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

namespace mervane::console {

// The server's threads, made as connections come and ended when idle: at most `limit`
// connections are served at once, each on a thread while it lasts (an event stream holds its
// thread while it is open), and a thread that has had no connection for `idleEnd` ends. So a
// console with one open page keeps a thread or two, and never more than `limit` + 1. A
// connection beyond the limit is served by the one thread more, which only answers that the
// console is busy (see `overLimit`) and closes it.
class ConnectionPool final : public httplib::TaskQueue {
  public:
    static constexpr std::chrono::milliseconds IdleEnd{10000};

    explicit ConnectionPool(std::size_t limit, std::chrono::milliseconds idleEnd = IdleEnd);
    ~ConnectionPool() override;

    void enqueue(std::function<void()> connection) override;
    void shutdown() override;

    // Whether the connection served on this thread came beyond the limit.
    static bool overLimit();
    // How many threads the pool has now.
    std::size_t threads() const;

  private:
    struct Waiting {
        std::function<void()> connection;
        bool beyondLimit = false;
    };
    using Threads = std::list<std::thread>;

    void serve(Threads::iterator self);
    // Joins the threads that have ended by themselves.
    void joinEnded();

    const std::size_t limit_;
    const std::chrono::milliseconds idleEnd_;
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Waiting> waiting_;
    // The connections within the limit, waiting or served.
    std::size_t open_ = 0;
    std::size_t idle_ = 0;
    bool stopping_ = false;
    Threads threads_;
    Threads ended_;
};

}  // namespace mervane::console
