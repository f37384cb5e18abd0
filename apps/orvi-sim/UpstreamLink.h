#pragma once

#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "backends/mqtt/MqttOptions.h"

namespace mervane::simplant {

// The upstream half's one connection to the broker, driven from the program's poll loop: what
// the client library's threads hear (a connection made or lost, a message) is queued and the
// loop woken through a descriptor; the loop reconnects with a back-off of 1, 2, 5 and then 10 s.
// Publishes are retained, QoS 1, and never queued while there is no connection.
class UpstreamLink {
  public:
    struct Event {
        enum class Kind { Connected, Lost, Message };
        Kind kind;
        std::string topic;
        std::string payload;
        // A retained copy that a (new) subscription delivered, not a message sent now.
        bool retained = false;
    };
    using Clock = std::chrono::steady_clock;

    // `options` must pass mqtt::validate. Nothing is connected before the first `connectIfDue`.
    explicit UpstreamLink(mqtt::MqttOptions options);
    ~UpstreamLink();
    UpstreamLink(const UpstreamLink&) = delete;
    UpstreamLink& operator=(const UpstreamLink&) = delete;

    const std::string& broker() const { return options_.broker; }
    bool connected() const { return connected_; }

    // Readable while events wait.
    int wakeDescriptor() const { return wake_[0]; }
    // The events queued since the last call, oldest first; a connection made or lost also
    // changes `connected` here, on the loop's thread.
    std::vector<Event> takeEvents();

    // Starts a connection attempt when none is under way or up and the back-off has run out;
    // when the next attempt is due.
    std::optional<Clock::time_point> connectIfDue(Clock::time_point now);

    // Both fail with a runtime_error while there is no connection or the client library refuses.
    void subscribe(const std::vector<std::string>& topics);
    void publish(const std::string& topic, const std::string& payload);

    // Disconnects, waiting for the publishes under way (2 s at most).
    void disconnect();

  private:
    struct Client;
    void queue(Event event);

    const mqtt::MqttOptions options_;
    std::unique_ptr<Client> client_;
    int wake_[2] = {-1, -1};
    std::mutex mutex_;
    std::deque<Event> events_;
    bool connected_ = false;
    bool attempting_ = false;
    int failedAttempts_ = 0;
    Clock::time_point nextAttempt_{};
};

}  // namespace mervane::simplant
