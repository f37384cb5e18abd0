#include "backends/modbus/DeadlineIo.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

#include "fibers/Sockets.h"

namespace mervane::modbus {
namespace {

// Waits until `fd` is ready for `events` or the deadline passes; 0 when ready. On a fiber the
// wait parks it, so the other connections of its thread go on meanwhile. It may end while the
// socket is not ready after all: the send and the receive then meet EAGAIN and wait again.
int awaitReady(int fd, short events, Deadline deadline) {
    const int ready = fibers::waitSocketReady(fd, events, deadline);
    if (ready > 0) {
        return 0;
    }
    return ready == 0 ? ETIMEDOUT : errno;
}

}  // namespace

int sendAll(int fd, const std::uint8_t* data, std::size_t size, Deadline deadline) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t moved = ::send(fd, data + done, size - done, MSG_NOSIGNAL | MSG_DONTWAIT);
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
        if (const int waited = awaitReady(fd, POLLOUT, deadline)) {
            return waited;
        }
    }
    return 0;
}

int receiveSome(int fd, std::uint8_t* data, std::size_t capacity, Deadline deadline,
                std::size_t& received) {
    received = 0;
    for (;;) {
        if (const int waited = awaitReady(fd, POLLIN, deadline)) {
            return waited;
        }
        const ssize_t moved = ::recv(fd, data, capacity, MSG_DONTWAIT);
        if (moved > 0) {
            received = static_cast<std::size_t>(moved);
            return 0;
        }
        if (moved == 0) {
            return ECONNRESET;
        }
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
            return errno;
        }
    }
}

}  // namespace mervane::modbus
