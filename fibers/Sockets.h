#pragma once

#include <cstdint>

#include "fibers/Scheduler.h"

namespace mervane::fibers {

// Waits for sockets that stay in the scheduler's epoll set from their first wait to their close,
// instead of being armed anew for every wait: for a socket that a fiber reads and writes over and
// over (a Modbus connection), that is one system call less per request. A wait may return while
// the socket is no longer ready (an event that came before it), so the caller's read or write
// must expect EAGAIN and wait again. A socket waited for this way is closed with `closeSocket`,
// so that a scheduler that holds its number learns that the number may now name another one.

// Like waitReady.
int waitSocketReady(int fd, short events, Deadline deadline);
void closeSocket(int fd);

// How often `fd` was closed with `closeSocket`, for the schedulers; None for a descriptor beyond
// the process's limit, which is then armed for every wait.
constexpr std::uint32_t NoGeneration = static_cast<std::uint32_t>(-1);
std::uint32_t socketGeneration(int fd);

}  // namespace mervane::fibers
