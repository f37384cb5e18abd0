#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace mervane::modbus {

// Blocking sends and receives on a non-blocking socket that end at a deadline. Each gives 0 when
// done, else an error number: ETIMEDOUT when the deadline passed, ECONNRESET when the peer
// closed the connection, or the system's.
using Deadline = std::chrono::steady_clock::time_point;

int sendAll(int fd, const std::uint8_t* data, std::size_t size, Deadline deadline);
int receiveExactly(int fd, std::uint8_t* data, std::size_t size, Deadline deadline);

}  // namespace mervane::modbus
