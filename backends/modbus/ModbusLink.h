#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "backends/modbus/DeadlineIo.h"
#include "backends/modbus/RequestFaults.h"
#include "backends/modbus/TcpFrames.h"
#include "fibers/ConditionVariable.h"
#include "fibers/Job.h"
#include "fibers/Mutex.h"

namespace mervane::modbus {

// One Modbus TCP connection to a host and port, shared by the endpoints (units) on it and safe
// to use from several threads and fibers. It connects at once in a background job (a fiber on
// the process's workers when it has them), which also
// reconnects after a failure with a back-off of 1, 2, 5, 10, 10, ... s. While it is down every
// request fails at once without traffic. A request that times out, is reset or gets a reply
// that does not belong to it (a foreign reply: another transaction, protocol, unit, function or
// length) closes the socket, so that no late or stray reply is read for a later request, and
// marks the link down; a Modbus exception reply keeps it.
class ModbusLink {
  public:
    // `connectTimeoutMs` bounds each connection attempt.
    ModbusLink(std::string host, int port, int connectTimeoutMs);
    ~ModbusLink();
    ModbusLink(const ModbusLink&) = delete;
    ModbusLink& operator=(const ModbusLink&) = delete;

    // "host:port".
    const std::string& address() const { return address_; }
    // Whether the link holds a working connection right now.
    bool isUp() const;

    // Sends `request` (a frame of TcpFrames.h, which the link gives its next transaction id)
    // and takes its checked reply into `reply`, all within `timeoutMs`. A request made while
    // the first connection attempt is under way waits for it within `timeoutMs`. Every fault
    // but an exception reply closes the connection and marks the link down.
    std::optional<LinkFault> exchange(int timeoutMs, Frame request, Frame& reply);

  private:
    enum class State { Connecting, Up, Down };

    // Sends and receives on the socket; called holding ioMutex_.
    std::optional<LinkFault> transact(const Frame& request, Frame& reply, Deadline deadline,
                                      int timeoutMs) const;
    void reconnectLoop();
    // A connected socket, or -1 with `cause` set.
    int openSocket(std::string& cause) const;
    // Closes the socket and marks the link down for `cause`; called holding ioMutex_.
    void markDown(const std::string& cause);

    const std::string host_;
    const int port_;
    const int connectTimeoutMs_;
    const std::string address_;

    // Serialises the requests on the connection, held while one waits for its reply; taken before
    // stateMutex_ when both are held.
    fibers::Mutex ioMutex_;
    int socket_ = -1;
    std::uint16_t nextTransaction_ = 0;

    mutable std::mutex stateMutex_;
    fibers::ConditionVariable stateChanged_;
    // Changed under stateMutex_ (its waits see every change); read without it.
    std::atomic<State> state_ = State::Connecting;
    std::string downCause_;
    bool stopping_ = false;
    fibers::Job reconnect_;
};

}  // namespace mervane::modbus
