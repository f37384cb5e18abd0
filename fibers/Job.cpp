/*
 * Runs a function beside its starter, as a fiber when workers are installed and else on a thread.
 * A fiber reports its end and any exception through an End that it shares with the Job, and join
 * waits on that.
 */
#include "fibers/Job.h"

#include "fibers/Workers.h"

namespace mervane::fibers {

Job::Job(std::function<void()> body) {
    Workers* workers = Workers::installed();
    if (workers == nullptr) {
        thread_ = std::thread(std::move(body));
        return;
    }
    end_ = std::make_shared<End>();
    // The fiber captures End and not the Job, so the Job may be moved while the work runs.
    workers->spawn([end = end_, body = std::move(body)] {
        std::exception_ptr failure;
        try {
            body();
        } catch (...) {
            failure = std::current_exception();
        }
        {
            const std::lock_guard lock(end->mutex);
            end->done = true;
            end->failure = failure;
        }
        end->changed.notify_all();
    });
}

Job Job::onOwnThread(std::function<void()> body) {
    Job job;
    job.thread_ = std::thread(std::move(body));
    return job;
}

Job::~Job() {
    if (joinable()) {
        join();
    }
}

Job& Job::operator=(Job&& other) noexcept {
    if (this != &other) {
        if (joinable()) {
            join();
        }
        thread_ = std::move(other.thread_);
        end_ = std::move(other.end_);
    }
    return *this;
}

void Job::join() {
    if (thread_.joinable()) {
        thread_.join();
        return;
    }
    if (!end_) {
        return;
    }
    // Taking end_ out first leaves the Job no longer joinable, so the destructor doesn't join
    // again after a rethrow.
    const std::shared_ptr<End> end = std::move(end_);
    std::unique_lock lock(end->mutex);
    end->changed.wait(lock, [&] { return end->done; });
    if (end->failure) {
        std::rethrow_exception(end->failure);
    }
}

}  // namespace mervane::fibers
