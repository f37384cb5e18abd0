#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "fibers/Scheduler.h"

namespace mervane::fibers {

// The process's worker threads, one scheduler each. While it exists, every Job of the process
// starts as a fiber on the worker with the fewest fibers, so that thousands of controls and
// connections share about one thread per core. One at a time per process; every fiber must have
// ended (its Job joined) before it goes.
class Workers {
  public:
    explicit Workers(std::size_t threads);
    ~Workers();
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    std::size_t size() const { return schedulers_.size(); }
    // The workers of the process; null while there are none.
    static Workers* installed();
    // Starts `body` as a fiber on the least busy worker.
    void spawn(std::function<void()> body);

  private:
    std::vector<std::unique_ptr<Scheduler>> schedulers_;
    std::vector<std::thread> threads_;
};

}  // namespace mervane::fibers
