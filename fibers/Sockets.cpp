#include "fibers/Sockets.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <memory>

#include "fibers/Wait.h"

namespace mervane::fibers {
namespace {

// One count per descriptor number the process may hold (its hard limit, at most a million).
// The counts start zeroed by calloc, whose large blocks are fresh pages that take no memory until
// a count on them is used: a hard limit of a million costs nothing for the descriptors never
// opened.
class Generations {
  public:
    Generations() {
        rlimit limit{};
        constexpr rlim_t Most = 1 << 20;
        const rlim_t count = ::getrlimit(RLIMIT_NOFILE, &limit) == 0
                                 ? std::min<rlim_t>(limit.rlim_max, Most)
                                 : static_cast<rlim_t>(1024);
        counts_.reset(static_cast<std::uint32_t*>(
            std::calloc(static_cast<std::size_t>(count), sizeof(std::uint32_t))));
        size_ = counts_ ? static_cast<std::size_t>(count) : 0;
    }

    // Null for a descriptor beyond the table.
    std::uint32_t* of(int fd) {
        return fd >= 0 && static_cast<std::size_t>(fd) < size_
                   ? &counts_[static_cast<std::size_t>(fd)]
                   : nullptr;
    }

  private:
    struct Free {
        void operator()(std::uint32_t* counts) const { std::free(counts); }
    };
    std::size_t size_ = 0;
    std::unique_ptr<std::uint32_t[], Free> counts_;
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
    if (std::uint32_t* count = generations().of(fd)) {
        // Counted before the number is free again for another socket.
        std::atomic_ref<std::uint32_t>(*count).fetch_add(1);
    }
    ::close(fd);
}

std::uint32_t socketGeneration(int fd) {
    std::uint32_t* count = generations().of(fd);
    return count == nullptr ? NoGeneration
                            : std::atomic_ref<std::uint32_t>(*count).load() % NoGeneration;
}

}  // namespace mervane::fibers
