#pragma once

#include <httplib.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace mervane::console {

// The server's threads: at most `limit` connections are served at once, each on a thread of
// its own (an event stream holds its thread while it is open). A connection beyond the limit
// goes to one spare thread that only answers that the console is busy (see `overLimit`) and
// closes it.
class ConnectionPool final : public httplib::TaskQueue {
  public:
    explicit ConnectionPool(std::size_t limit);
    ~ConnectionPool() override;

    void enqueue(std::function<void()> connection) override;
    void shutdown() override;

    // Whether the connection served on this thread came beyond the limit.
    static bool overLimit();

  private:
    void serve(std::deque<std::function<void()>>& queue, bool spare);

    const std::size_t limit_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> connections_;
    std::deque<std::function<void()>> refused_;
    std::size_t open_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace mervane::console
