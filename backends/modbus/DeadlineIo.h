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
// Waits for bytes to come (a reply is seldom there the moment its request has gone), then takes
// what is there, up to `capacity`, into `data`; `received` says how many.
int receiveSome(int fd, std::uint8_t* data, std::size_t capacity, Deadline deadline,
                std::size_t& received);

}  // namespace mervane::modbus
