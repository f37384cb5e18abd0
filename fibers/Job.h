#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "fibers/ConditionVariable.h"

namespace mervane::fibers {

// Work that runs beside its starter: a fiber on the process's workers while it has them (see
// Workers), else a thread of its own. `join` waits for its end, parking when called on a fiber,
// and passes on an exception that ended it.
class Job {
  public:
    Job() = default;
    explicit Job(std::function<void()> body);
    // Work that is better off on a thread of its own even while the process has workers.
    static Job onOwnThread(std::function<void()> body);
    ~Job();
    Job(Job&& other) noexcept = default;
    Job& operator=(Job&& other) noexcept;
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;

    bool joinable() const { return thread_.joinable() || end_ != nullptr; }
    void join();

  private:
    struct End {
        std::mutex mutex;
        ConditionVariable changed;
        bool done = false;
        std::exception_ptr failure;
    };

    std::thread thread_;
    std::shared_ptr<End> end_;
};

}  // namespace mervane::fibers
