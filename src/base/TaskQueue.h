#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "base/Executor.h"
#include "base/Export.h"

namespace mervane {

// An executor that keeps the posted tasks until the thread that owns it runs them: the queue of
// a host without an event loop of its own (the scripted runner, tests, a headless loop).
class MERVANE_EXPORT TaskQueue final : public Executor {
  public:
    void post(std::function<void()> task) override;

    // Runs the tasks that were posted before this call, in order; tasks that they post run at
    // the next call. Returns how many ran.
    std::size_t runPending();
    // Waits up to `timeout` until a task is posted, then runs the pending ones; true when any
    // ran.
    bool waitAndRun(std::chrono::milliseconds timeout);
    bool empty() const;

  private:
    mutable std::mutex mutex_;
    std::condition_variable posted_;
    std::vector<std::function<void()>> tasks_;
    // Whether `tasks_` holds any, changed with it under the lock: a loop asks several times a
    // pass and mostly finds none, which then costs no lock.
    std::atomic<bool> pending_{false};
};

}  // namespace mervane
