#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <modbus.h>

namespace mervane::modbus {

// Why a request on a link did not succeed: a number of ModbusErrors.h and a cause for the
// description ("time-out after 300 ms").
struct LinkFault {
    int number;
    std::string cause;
};

// One Modbus TCP connection to a host and port, shared by the endpoints (units) on it and safe
// to use from several threads. It connects at once in a background thread, which also
// reconnects after a failure with a back-off of 1, 2, 5, 10, 10, ... s. While it is down every
// request fails at once without traffic. A request that times out, is reset or gets a reply
// that does not belong to it closes the socket (libmodbus would otherwise take the late reply
// for the next request) and marks the link down; a Modbus exception reply keeps it.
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

    // Runs `request` (libmodbus calls on the context, giving their fault) for `unit` with a
    // response time-out of `timeoutMs`. A request made while the first connection attempt is
    // under way waits for it within `timeoutMs`. Every fault but an exception reply closes the
    // connection and marks the link down.
    using Request = std::function<std::optional<LinkFault>(modbus_t* context)>;
    std::optional<LinkFault> run(int unit, int timeoutMs, const Request& request);

  private:
    enum class State { Connecting, Up, Down };

    void reconnectLoop();
    // A connected socket, or -1 with `cause` set.
    int openSocket(std::string& cause) const;
    // Closes the socket and marks the link down for `cause`; called holding ioMutex_.
    void markDown(const std::string& cause);

    const std::string host_;
    const int port_;
    const int connectTimeoutMs_;
    const std::string address_;

    // Serialises the requests on the connection; taken before stateMutex_ when both are held.
    std::mutex ioMutex_;
    modbus_t* context_;

    mutable std::mutex stateMutex_;
    std::condition_variable stateChanged_;
    State state_ = State::Connecting;
    std::string downCause_;
    bool stopping_ = false;
    std::thread reconnect_;
};

}  // namespace mervane::modbus
