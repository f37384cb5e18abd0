#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "backends/mqtt/MqttClient.h"
#include "fibers/ConditionVariable.h"

namespace mervane::mqtt {

// The keep-alive every connection asks of the broker, in seconds.
constexpr int KeepAliveSeconds = 5;

// One publish, shared by its waiter and the connection until the broker acknowledged it or the
// connection ended.
class Delivery final : public Publication {
  public:
    void finish(std::optional<std::string> failure);
    bool waitFor(std::chrono::milliseconds wait) override;

  private:
    std::mutex mutex_;
    fibers::ConditionVariable finished_;
    bool done_ = false;
    std::optional<std::string> failure_;
};

// One connection attempt and, once the broker accepted it, the connection, as the client's
// network job drives it and the calling threads use it. What a connection is made of (a client
// library of its own, or a socket with the packets framed here) is its subclass's; the answer to
// the attempt, the publishes that wait for the broker and the end are kept here, the same for
// every kind.
class ClientConnection {
  public:
    enum class State { Connecting, Up, Ended };

    ClientConnection(const MqttClient::Handlers& handlers, int bufferedMessages);
    virtual ~ClientConnection() = default;
    ClientConnection(const ClientConnection&) = delete;
    ClientConnection& operator=(const ClientConnection&) = delete;

    // The calling side: each fails with ClientError. Those that return a flag say whether the
    // network job must be woken to write what they queued.
    virtual void start(const std::string& host, const std::string& port) = 0;
    virtual bool subscribe(const std::string& topic) = 0;
    virtual bool unsubscribe(const std::string& topic) = 0;
    // Asks the broker to close the connection; false when that could not even be asked.
    virtual bool disconnect() = 0;
    std::shared_ptr<Publication> publish(const std::string& topic, const std::string& payload,
                                         bool retained, bool& wake);

    // The network job's side. The socket to watch, -1 while there is none.
    virtual int socket() const = 0;
    // Whether something waits to be written once the socket takes it.
    virtual bool wantWrite() const = 0;
    // One turn of the job: `events` of the socket's poll, `woken` when a caller has queued a
    // packet, `misc` when the keep-alive is due to be looked after.
    virtual void drive(short events, bool woken, bool misc) = 0;

    State state() const;

    // The broker accepted the attempt (even when the connection has already ended again, so
    // that a connection taken over at once still counts as made), the attempt failed, or
    // neither yet.
    enum class Answer { Accepted, Failed, None };
    // Waits up to `deadline` while the attempt is under way, looking every slice whether
    // `abandon` says to give up.
    Answer awaitAnswer(std::chrono::steady_clock::time_point deadline,
                       const std::function<bool()>& abandon);
    void awaitEnd(std::chrono::steady_clock::time_point deadline);

    // Why the attempt or the connection ended.
    ClientError failure() const;

    // The caller disconnects: its end is not reported as a lost connection.
    void leave();

    // Ends the attempt or the connection (once): every publish still waiting fails, and a
    // connection the broker had accepted, and that its caller did not leave, is reported lost.
    void end(const std::string& reason, int returnCode = 0);

  protected:
    // Queues the publish with QoS 1 and gives its packet id; called under the lock that the
    // acknowledgement takes too, so that it cannot come before the publish is known. Sets
    // `wake` as the flag above.
    virtual int queuePublish(const std::string& topic, const std::string& payload, bool retained,
                             bool& wake) = 0;
    // Whether a publish with packet id `id` waits for the broker, under that lock.
    bool awaitsAcknowledgement(int id) const { return outstanding_.count(id) != 0; }

    // What the subclass learns from the broker.
    void accepted();
    void acknowledged(int id);
    void deliver(std::string_view topic, std::string_view payload, bool retained) const;

  private:
    const MqttClient::Handlers& handlers_;
    const std::size_t bufferedMessages_;

    mutable std::mutex mutex_;
    fibers::ConditionVariable changed_;
    State state_ = State::Connecting;
    bool accepted_ = false;
    bool leaving_ = false;
    std::string reason_;
    int returnCode_ = 0;
    std::unordered_map<int, std::shared_ptr<Delivery>> outstanding_;
};

// The connection kinds, each for the options it is made from and the will it leaves.
std::shared_ptr<ClientConnection> makeMosquittoConnection(const MqttOptions& options,
                                                          const MqttClient::Will& will,
                                                          const MqttClient::Handlers& handlers,
                                                          int bufferedMessages);
std::shared_ptr<ClientConnection> makeWireConnection(const MqttOptions& options,
                                                     const MqttClient::Will& will,
                                                     const MqttClient::Handlers& handlers,
                                                     int bufferedMessages);

}  // namespace mervane::mqtt
