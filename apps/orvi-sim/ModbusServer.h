#pragma once

#include <modbus.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "apps/orvi-sim/EventPoller.h"
#include "apps/orvi-sim/RegisterBank.h"

namespace mervane::simplant {

// A Modbus TCP server on one address and port for the units on it, serving many clients on the
// program's event poller. It reads without blocking and frames requests itself (libmodbus's own
// receive waits with select(), which cannot take a descriptor above 1023), then lets libmodbus
// answer them. Requests for registers that belong to no tag of the unit get an illegal-address
// exception, requests for a unit it does not serve a gateway-target exception; a client whose
// header is not Modbus TCP (protocol id other than 0, a length outside 2..254) is closed.
// Faults: the link can be taken down (clients closed, new ones refused) and the replies of a
// unit delayed.
class ModbusServer {
  public:
    // Listens on `host` (an IPv4 address or a name) and `port`; fails with a runtime_error.
    ModbusServer(std::string host, int port, EventPoller& poller);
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
    // Whether a unit's replies are delayed or a delayed reply is still to be sent.
    bool stalling() const;

    // Replies whose delay has run out; the earliest still waiting.
    void replyDue(SteadyTime now);
    std::optional<SteadyTime> nextDue() const;

  private:
    struct Listener : Watcher {
        explicit Listener(ModbusServer& server) : server(server) {}
        void ready(std::uint32_t, SteadyTime) override { server.accept(); }
        ModbusServer& server;
        int fd = -1;
    };
    struct Client : Watcher {
        Client(ModbusServer& server, int fd) : server(server), fd(fd) {}
        void ready(std::uint32_t events, SteadyTime now) override;
        ModbusServer& server;
        int fd;
        // Bytes received and not yet taken as requests.
        std::vector<std::uint8_t> received;
        // A request waiting for its delayed reply; the client is not read meanwhile.
        std::vector<std::uint8_t> pending;
        SteadyTime due;
    };

    void listen();
    void accept();
    void close(Client& client);
    // Reads what `client` sent and serves its complete requests; false when it is to be closed.
    bool receive(Client& client, SteadyTime now);
    // Serves the complete requests received until one must wait; false on a broken header.
    bool serveReceived(Client& client, SteadyTime now);
    void reply(Client& client, const std::uint8_t* request, int length);

    std::string host_;
    int port_;
    std::string address_;
    EventPoller& poller_;
    Listener listener_{*this};
    modbus_t* context_;
    std::map<int, std::unique_ptr<RegisterBank>> banks_;
    std::map<int, std::chrono::milliseconds> stalls_;
    std::vector<std::unique_ptr<Client>> clients_;
    std::function<void(int)> onWrite_;
};

}  // namespace mervane::simplant
