#include "backends/modbus/DeadlineIo.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

#include "fibers/Wait.h"

namespace mervane::modbus {
namespace {

// Waits until `fd` is ready for `events` or the deadline passes; 0 when ready. On a fiber the
// wait parks it, so the other connections of its thread go on meanwhile.
int awaitReady(int fd, short events, Deadline deadline) {
    const int ready = fibers::waitReady(fd, events, deadline);
    if (ready > 0) {
        return 0;
    }
    return ready == 0 ? ETIMEDOUT : errno;
}

// Moves bytes with `step` (a send or a receive giving ssize_t) until `size` have gone.
template <typename Step>
int transfer(int fd, short events, std::size_t size, Deadline deadline, Step step) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t moved = step(done);
        if (moved > 0) {
            done += static_cast<std::size_t>(moved);
            continue;
        }
        if (moved == 0) {
            return ECONNRESET;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            return errno;
        }
        if (const int waited = awaitReady(fd, events, deadline)) {
            return waited;
        }
    }
    return 0;
}

}  // namespace

int sendAll(int fd, const std::uint8_t* data, std::size_t size, Deadline deadline) {
    return transfer(fd, POLLOUT, size, deadline, [&](std::size_t done) {
        return ::send(fd, data + done, size - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    });
}

int receiveExactly(int fd, std::uint8_t* data, std::size_t size, Deadline deadline) {
    return transfer(fd, POLLIN, size, deadline, [&](std::size_t done) {
        return ::recv(fd, data + done, size - done, MSG_DONTWAIT);
    });
}

}  // namespace mervane::modbus
