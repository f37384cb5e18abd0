#pragma once

#include <modbus.h>
#include <poll.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "apps/orvi-sim/RegisterBank.h"

namespace mervane::simplant {

using SteadyTime = std::chrono::steady_clock::time_point;

// A Modbus TCP server on one address and port for the units on it, serving many clients from
// the program's one poll loop. Requests for registers that belong to no tag of the unit get an
// illegal-address exception, requests for a unit it does not serve a gateway-target exception.
// Faults: the link can be taken down (clients closed, new ones refused) and the replies of a unit
// delayed.
class ModbusServer {
  public:
    // Listens on `host` (an IPv4 address or a name) and `port`; fails with a runtime_error.
    ModbusServer(std::string host, int port);
    ~ModbusServer();
    ModbusServer(const ModbusServer&) = delete;
    ModbusServer& operator=(const ModbusServer&) = delete;

    const std::string& address() const { return address_; }
    // The registers of `unit`, made on first use.
    RegisterBank& bank(int unit);
    // Called after every write request a unit served.
    void onWrite(std::function<void(int unit)> listener) { onWrite_ = std::move(listener); }

    // Down closes every client and the listening socket; up listens again.
    void setLinkUp(bool up);
    // Replies to requests of `unit` come `delay` late (0: at once).
    void setStall(int unit, std::chrono::milliseconds delay);

    // The descriptors the loop waits on, and what the loop saw on them.
    void addPollDescriptors(std::vector<pollfd>& descriptors) const;
    void handle(const std::vector<pollfd>& descriptors, SteadyTime now);
    // Replies whose delay has run out; the earliest still waiting.
    void replyDue(SteadyTime now);
    std::optional<SteadyTime> nextDue() const;

  private:
    struct Client {
        int fd;
        // A request waiting for its delayed reply.
        std::vector<std::uint8_t> pending;
        int pendingLength = 0;
        SteadyTime due;
    };

    void listen();
    void accept();
    // Reads one request of `client`; false when the client is gone.
    bool receive(Client& client, SteadyTime now);
    void reply(Client& client, const std::uint8_t* request, int length);

    std::string host_;
    int port_;
    std::string address_;
    int listener_ = -1;
    modbus_t* context_;
    std::map<int, std::unique_ptr<RegisterBank>> banks_;
    std::map<int, std::chrono::milliseconds> stalls_;
    std::vector<std::unique_ptr<Client>> clients_;
    std::function<void(int)> onWrite_;
};

}  // namespace mervane::simplant
