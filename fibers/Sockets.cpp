#include "fibers/Sockets.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <memory>

#include "fibers/Wait.h"

namespace mervane::fibers {
namespace {

// One count per descriptor number the process may hold (its hard limit, at most a million).
class Generations {
  public:
    Generations() {
        rlimit limit{};
        constexpr rlim_t Most = 1 << 20;
        const rlim_t count = ::getrlimit(RLIMIT_NOFILE, &limit) == 0
                                 ? std::min<rlim_t>(limit.rlim_max, Most)
                                 : static_cast<rlim_t>(1024);
        size_ = static_cast<std::size_t>(count);
        counts_ = std::make_unique<std::atomic<std::uint32_t>[]>(size_);
    }

    std::atomic<std::uint32_t>* of(int fd) {
        return fd >= 0 && static_cast<std::size_t>(fd) < size_
                   ? &counts_[static_cast<std::size_t>(fd)]
                   : nullptr;
    }

  private:
    std::size_t size_ = 0;
    std::unique_ptr<std::atomic<std::uint32_t>[]> counts_;
};

Generations& generations() {
    static Generations table;
    return table;
}

}  // namespace

int waitSocketReady(int fd, short events, Deadline deadline) {
    if (Scheduler* scheduler = Scheduler::current(); scheduler != nullptr && onFiber()) {
        return scheduler->waitSocketReady(fd, events, deadline);
    }
    return waitReady(fd, events, deadline);
}

void closeSocket(int fd) {
    if (std::atomic<std::uint32_t>* count = generations().of(fd)) {
        // Counted before the number is free again for another socket.
        count->fetch_add(1);
    }
    ::close(fd);
}

std::uint32_t socketGeneration(int fd) {
    const std::atomic<std::uint32_t>* count = generations().of(fd);
    return count == nullptr ? NoGeneration : count->load() % NoGeneration;
}

}  // namespace mervane::fibers
