/*
 * Brings MQTT events from the client library's threads into the program's poll loop. The callbacks
 * only queue an event under the mutex and write a byte to a pipe; takeEvents, called from the
 * loop, drains both, updates the connection state and hands the events on. connectIfDue starts one
 * attempt at a time, no sooner than the wait that takeEvents set after the last loss. subscribe
 * and publish pass library exceptions on as runtime_error.
 */
#include "apps/orvi-sim/UpstreamLink.h"

#include <fcntl.h>
#include <unistd.h>

#include <mqtt/async_client.h>

#include "backends/mqtt/PahoConnect.h"

#include <array>
#include <stdexcept>

namespace mervane::simplant {
namespace {

using namespace std::chrono_literals;

constexpr int QoS = 1;
constexpr std::array Backoff{1s, 2s, 5s, 10s};
// Publishes that may wait for the broker's acknowledgement at once: the library's default of
// 100 refuses the start of a plant of a thousand stations (a status, a form and a block each).
constexpr int BufferedMessages = 1 << 20;

}  // namespace

// The client library's client and the listener of its connection attempts.
struct UpstreamLink::Client : ::mqtt::iaction_listener {
    Client(UpstreamLink& link, const mqtt::MqttOptions& options)
        : link(link), client(options.broker, options.clientId, [] {
              ::mqtt::create_options create(MQTTVERSION_3_1_1);
              // A publish without a connection is refused with an exception instead of being kept
              // for later, and the caller decides whether to try again.
              create.set_send_while_disconnected(false);
              create.set_max_buffered_messages(BufferedMessages);
              return create;
          }()) {}

    // A failed attempt is queued as the same event as a lost connection, so both go through one
    // backoff. Success needs nothing here, as the connected handler reports it.
    void on_failure(const ::mqtt::token&) override { link.queue({Event::Kind::Lost, {}, {}}); }
    void on_success(const ::mqtt::token&) override {}

    UpstreamLink& link;
    ::mqtt::async_client client;
};

UpstreamLink::UpstreamLink(mqtt::MqttOptions options) : options_(std::move(options)) {
    mqtt::validate(options_);
    // Neither end may block: the read loop in takeEvents must stop at an empty pipe, and a full
    // pipe must not hold up the library's thread.
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
        throw std::runtime_error("no pipe for the MQTT client's events");
    }
    client_ = std::make_unique<Client>(*this, options_);
    client_->client.set_connected_handler([this](const std::string&) {
        queue({Event::Kind::Connected, {}, {}});
    });
    client_->client.set_connection_lost_handler([this](const std::string&) {
        queue({Event::Kind::Lost, {}, {}});
    });
    client_->client.set_message_callback([this](::mqtt::const_message_ptr message) {
        queue({Event::Kind::Message, message->get_topic(), message->to_string(),
               message->is_retained()});
    });
}

UpstreamLink::~UpstreamLink() {
    disconnect();
    // No callback runs once the client is gone; the pipe outlives it.
    client_.reset();
    ::close(wake_[0]);
    ::close(wake_[1]);
}

void UpstreamLink::queue(Event event) {
    {
        // The event is queued before the byte is written, so a loop woken by the byte finds it
        // there.
        const std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
    }
    const char byte = 1;
    // The result may be ignored: when the pipe is full, the bytes already in it wake the loop
    // anyway.
    [[maybe_unused]] const auto written = ::write(wake_[1], &byte, 1);
}

std::vector<UpstreamLink::Event> UpstreamLink::takeEvents() {
    char drain[256];
    // Drained before the events are taken: one queued in between leaves its byte behind and costs
    // an empty round at worst, whereas the other order could swallow its wake-up.
    while (::read(wake_[0], drain, sizeof drain) > 0) {
    }
    std::deque<Event> taken;
    {
        const std::lock_guard lock(mutex_);
        // The swap keeps the lock short, so callbacks do not wait while the events are worked
        // through.
        taken.swap(events_);
    }
    const auto now = Clock::now();
    for (const Event& event : taken) {
        if (event.kind == Event::Kind::Connected) {
            connected_ = true;
            attempting_ = false;
            failedAttempts_ = 0;
        } else if (event.kind == Event::Kind::Lost) {
            connected_ = false;
            attempting_ = false;
            const auto step = static_cast<std::size_t>(failedAttempts_);
            // Waits 1 s after the first loss, then 2 s and 5 s, and 10 s from the fourth on. A
            // connection sets the count back to 0.
            nextAttempt_ = now + Backoff[std::min(step, Backoff.size() - 1)];
            ++failedAttempts_;
        }
    }
    return {taken.begin(), taken.end()};
}

std::optional<UpstreamLink::Clock::time_point> UpstreamLink::connectIfDue(Clock::time_point now) {
    if (connected_ || attempting_) {
        // No time to give: the outcome of a running attempt, or the loss of the connection, wakes
        // the loop through the pipe.
        return std::nullopt;
    }
    if (now < nextAttempt_) {
        return nextAttempt_;
    }
    attempting_ = true;
    try {
        client_->client.connect(mqtt::pahoConnectOptions(options_), nullptr, *client_);
    } catch (const ::mqtt::exception&) {
        // An attempt that fails at once gets no callback, so the loss is queued here; otherwise
        // attempting_ would stay set and no further attempt would start.
        queue({Event::Kind::Lost, {}, {}});
    }
    return std::nullopt;
}

void UpstreamLink::subscribe(const std::vector<std::string>& topics) {
    try {
        client_->client.subscribe(::mqtt::string_collection::create(topics),
                                  std::vector<int>(topics.size(), QoS));
    } catch (const ::mqtt::exception& error) {
        throw std::runtime_error("cannot subscribe on " + options_.broker + ": " + error.what());
    }
}

void UpstreamLink::publish(const std::string& topic, const std::string& payload) {
    try {
        // The last argument makes the message retained, so a client that subscribes later still
        // gets the latest value.
        client_->client.publish(topic, payload, QoS, true);
    } catch (const ::mqtt::exception& error) {
        throw std::runtime_error("cannot publish " + topic + " on " + options_.broker + ": " +
                                 error.what());
    }
}

void UpstreamLink::disconnect() {
    if (!client_->client.is_connected()) {
        return;
    }
    try {
        // The wait is bounded, so a broker that does not answer cannot hold up the shutdown for
        // long.
        client_->client.disconnect(2s)->wait_for(2s);
    } catch (const ::mqtt::exception&) {
    }
    connected_ = false;
}

}  // namespace mervane::simplant
