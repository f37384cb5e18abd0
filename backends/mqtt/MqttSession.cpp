#include "backends/mqtt/MqttSession.h"

#include <mqtt/async_client.h>
#include <algorithm>
#include <array>

#include "backends/mqtt/MqttErrors.h"
#include "backends/mqtt/PahoConnect.h"
#include "backends/mqtt/Payload.h"

namespace mervane::mqtt {
namespace {

using namespace std::chrono_literals;

constexpr const char* Source = "MqttBackend";
constexpr int QoS = 1;
constexpr auto StopWait = 2s;
// How often a wait on the client library looks whether the connection is still there.
constexpr auto PollSlice = 20ms;
constexpr std::array<std::chrono::seconds, 4> BackOff = {1s, 2s, 5s, 10s};
// Connections that the broker closes within this time, one after the other, each accepted at the
// first attempt, are taken over by another client.
constexpr auto TakeOverWindow = 30s;
constexpr int TakeOverLosses = 2;

// CONNACK return codes of MQTT 3.1.1 that refuse the login.
constexpr int BadUserNameOrPassword = 4;
constexpr int NotAuthorised = 5;

::mqtt::connect_options connectOptions(const MqttOptions& options, const std::string& onlineTopic) {
    ::mqtt::connect_options connect = pahoConnectOptions(options);
    connect.set_will(::mqtt::will_options(onlineTopic, std::string("false"), QoS, true));
    return connect;
}

bool holdsInvalidTopicCharacter(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto code = static_cast<unsigned char>(c);
        return c == '+' || c == '#' || code < 0x20 || code == 0x7f;
    });
}

}  // namespace

struct MqttSession::Client : ::mqtt::async_client {
    using async_client::async_client;
};

MqttSession::MqttSession(MqttOptions options, ProblemHandler onProblem)
    : options_(std::move(options)), onProblem_(std::move(onProblem)) {
    validate(options_);
    ::mqtt::create_options create(MQTTVERSION_3_1_1);
    create.set_send_while_disconnected(false);
    client_ = std::make_unique<Client>(options_.broker, options_.clientId, create, nullptr);
    client_->set_message_callback([this](::mqtt::const_message_ptr message) {
        onMessage(message->get_topic(), message->to_string(), message->is_retained());
    });
    client_->set_connection_lost_handler([this](const std::string&) { onConnectionLost(); });
    connector_ = std::thread([this] { runConnector(); });
}

MqttSession::~MqttSession() {
    stop();
    client_.reset();
}

bool MqttSession::claim(bool& flag) {
    const std::lock_guard lock(mutex_);
    const bool first = !flag;
    flag = true;
    return first;
}

void MqttSession::stop() {
    if (!claim(stopping_)) {
        return;
    }
    changed_.notify_all();
    connector_.join();
    std::map<std::string, StationDisplay, std::less<>> stations;
    {
        const std::lock_guard lock(mutex_);
        stations = stations_;
        connected_ = false;
    }
    changed_.notify_all();
    if (!client_->is_connected()) {
        return;
    }
    const auto deadline = Clock::now() + StopWait;
    std::vector<::mqtt::delivery_token_ptr> last;
    try {
        for (auto& [station, display] : stations) {
            display.state = 0;
            display.lamp = "black";
            last.push_back(client_->publish(panelTopic(station),
                                            panelPayload(display, isoTimeNow(), options_.clientId),
                                            QoS, true));
        }
        last.push_back(client_->publish(onlineTopic(), std::string("false"), QoS, true));
        for (const auto& token : last) {
            token->wait_until(deadline);
        }
        client_->disconnect()->wait_until(deadline + StopWait);
    } catch (const ::mqtt::exception&) {
        // The connection went away meanwhile: the broker's will says what is left to say.
    }
}

bool MqttSession::stopRequested() const {
    const std::lock_guard lock(mutex_);
    return stopping_;
}

bool MqttSession::connected() const {
    const std::lock_guard lock(mutex_);
    return connected_;
}

std::string MqttSession::variableTopic(const std::string& name) const {
    if (name.empty() || holdsInvalidTopicCharacter(name)) {
        throw failure(error::InvalidTopic, "The server variable \"" + name +
                                               "\" gives no valid MQTT topic (empty, a wildcard "
                                               "or a control character)");
    }
    std::string topic = options_.topicPrefix + "/" + name;
    std::replace(topic.begin(), topic.end(), '\\', '/');
    return topic;
}

std::string MqttSession::statusTopic(const std::string& station) const {
    return variableTopic(station + "\\Status");
}

std::string MqttSession::panelTopic(const std::string& station) const {
    return variableTopic(station + "\\Panel");
}

std::string MqttSession::onlineTopic() const {
    return options_.topicPrefix + "/clients/" + options_.clientId + "/online";
}

std::string MqttSession::reportsTopic() const {
    return options_.topicPrefix + "/clients/" + options_.clientId + "/reports";
}

Failure MqttSession::failure(int number, const std::string& text) const {
    return Failure(number, text, Source);
}

Failure MqttSession::unreachable(const std::string& topic) const {
    return failure(error::BrokerUnreachable,
                   "No connection to the MQTT broker " + options_.broker + " for topic " + topic);
}

void MqttSession::awaitFirstAttempt(std::unique_lock<std::mutex>& lock,
                                    Clock::time_point deadline) {
    changed_.wait_until(lock, deadline, [this] { return !firstAttemptPending_ || stopping_; });
}

Variant MqttSession::read(const std::string& topic, Int16 timeout) {
    const auto deadline = Clock::now() + std::chrono::seconds(std::max<int>(timeout.value(), 0));
    bool subscribeNow = false;
    {
        std::unique_lock lock(mutex_);
        awaitFirstAttempt(lock, deadline);
        if (!connected_) {
            throw unreachable(topic);
        }
        auto& state = topics_[topic];
        subscribeNow = !state.wanted;
        state.wanted = true;
    }
    if (subscribeNow) {
        subscribe(topic);
    }
    std::string payload;
    {
        std::unique_lock lock(mutex_);
        auto& state = topics_[topic];
        if (!state.payload && !state.empty && timeout > 0) {
            changed_.wait_until(lock, deadline,
                                [&] { return state.payload || !connected_ || stopping_; });
            if (!state.payload && connected_) {
                state.empty = true;
            }
        }
        if (!connected_) {
            throw unreachable(topic);
        }
        if (!state.payload) {
            throw failure(error::NoValue,
                          "No value on topic " + topic + " of the MQTT broker " + options_.broker);
        }
        payload = *state.payload;
    }
    return decodePayload(payload, {topic, options_.broker});
}

void MqttSession::write(const std::string& topic, Int16 timeout, const Variant& value) {
    const std::string payload = encodePayload(value, {topic, options_.broker});
    const auto deadline = Clock::now() + (timeout > 0 ? std::chrono::seconds(timeout.value()) : 1s);
    {
        std::unique_lock lock(mutex_);
        awaitFirstAttempt(lock, deadline);
        if (!connected_) {
            throw unreachable(topic);
        }
    }
    try {
        const auto token = client_->publish(topic, payload, QoS, true);
        while (!token->wait_for(PollSlice)) {
            if (!connected()) {
                throw unreachable(topic);
            }
            if (Clock::now() >= deadline) {
                throw failure(error::NotAcknowledged,
                              "The MQTT broker " + options_.broker +
                                  " did not acknowledge the publish on topic " + topic +
                                  " within " + std::to_string(std::max<int>(timeout.value(), 1)) +
                                  " s");
            }
        }
    } catch (const ::mqtt::exception& refused) {
        throw failure(error::PublishFailed, "The publish on topic " + topic +
                                                " to the MQTT broker " + options_.broker +
                                                " failed: " + refused.get_error_str());
    }
}

void MqttSession::subscribe(const std::string& topic) {
    try {
        client_->subscribe(topic, QoS);
    } catch (const ::mqtt::exception&) {
        // The connection was lost meanwhile; the next connection subscribes the topic again.
    }
}

void MqttSession::addNotify(NotifyTarget& target, const std::string& name,
                            const std::string& topic) {
    bool subscribeNow = false;
    {
        const std::lock_guard lock(mutex_);
        auto& state = topics_[topic];
        const bool known = std::any_of(state.registrations.begin(), state.registrations.end(),
                                       [&](const auto& known) { return known.target == &target; });
        if (!known) {
            state.registrations.push_back({&target, name, !state.delivered});
        }
        subscribeNow = !state.wanted && connected_;
        state.wanted = true;
    }
    if (subscribeNow) {
        subscribe(topic);
    }
}

void MqttSession::removeNotify(NotifyTarget& target, const std::string& topic) {
    bool unsubscribeNow = false;
    {
        const std::lock_guard lock(mutex_);
        const auto found = topics_.find(topic);
        if (found == topics_.end()) {
            return;
        }
        auto& state = found->second;
        const auto removed =
            std::remove_if(state.registrations.begin(), state.registrations.end(),
                           [&](const auto& known) { return known.target == &target; });
        if (removed == state.registrations.end()) {
            return;
        }
        state.registrations.erase(removed, state.registrations.end());
        if (state.registrations.empty()) {
            // Without its subscription the topic's value would go stale: forget it.
            unsubscribeNow = state.wanted && connected_;
            state = TopicState{};
        }
    }
    if (unsubscribeNow) {
        try {
            client_->unsubscribe(topic);
        } catch (const ::mqtt::exception&) {
            // The connection was lost meanwhile; the next one does not subscribe the topic.
        }
    }
}

void MqttSession::removeTarget(NotifyTarget& target) {
    std::vector<std::string> registered;
    {
        const std::lock_guard lock(mutex_);
        for (auto& [topic, state] : topics_) {
            if (std::any_of(state.registrations.begin(), state.registrations.end(),
                            [&](const auto& known) { return known.target == &target; })) {
                registered.push_back(topic);
            }
        }
    }
    for (const auto& topic : registered) {
        removeNotify(target, topic);
    }
}

void MqttSession::showStation(const std::string& station, const StationDisplay& display) {
    {
        const std::lock_guard lock(mutex_);
        if (stopping_) {
            return;
        }
        const auto [shown, added] = stations_.try_emplace(station, display);
        if (!added) {
            if (shown->second == display) {
                return;
            }
            shown->second = display;
        }
        if (!connected_) {
            return;
        }
    }
    publishPanel(station, display);
}

void MqttSession::publishPanel(const std::string& station, const StationDisplay& display) {
    try {
        client_->publish(panelTopic(station),
                         panelPayload(display, isoTimeNow(), options_.clientId), QoS, true);
    } catch (const ::mqtt::exception&) {
        // Lost meanwhile: the next connection publishes the current display.
    } catch (const Failure&) {
        // A station identifier that gives no topic has no Panel.
    }
}

void MqttSession::publishReport(const ErrorReportMessage& report, std::optional<long> repeated) {
    if (!connected()) {
        return;
    }
    try {
        client_->publish(reportsTopic(), reportPayload(report, isoTimeNow(), repeated), QoS, false);
    } catch (const ::mqtt::exception&) {
        // Reports are not kept for a later connection.
    }
}

void MqttSession::onMessage(const std::string& topic, std::string payload, bool retained) {
    {
        const std::lock_guard lock(mutex_);
        const auto found = topics_.find(topic);
        if (found == topics_.end() || !found->second.wanted) {
            return;
        }
        auto& state = found->second;
        state.payload = std::move(payload);
        state.delivered = true;
        state.empty = false;
        for (auto& registration : state.registrations) {
            const bool skip = registration.skipRetained && retained;
            registration.skipRetained = false;
            if (!skip) {
                registration.target->postNotify(registration.name);
            }
        }
    }
    changed_.notify_all();
}

void MqttSession::onConnectionLost() {
    {
        const std::lock_guard lock(mutex_);
        connected_ = false;
        // The next connection subscribes again: its retained messages are changes to report.
        for (auto& [topic, state] : topics_) {
            state.delivered = false;
            for (auto& registration : state.registrations) {
                registration.skipRetained = false;
            }
        }
    }
    changed_.notify_all();
}

void MqttSession::runConnector() {
    std::size_t step = 0;
    int attempts = 0;
    int quickLosses = 0;
    while (true) {
        ++attempts;
        if (connectOnce()) {
            const auto since = Clock::now();
            const bool firstTry = attempts == 1;
            attempts = 0;
            onConnected();
            holdConnection();
            // MQTT 3.1.1 does not say why a connection ends. A broker that accepts again at once
            // but keeps closing the connection soon after is handing it to another client with
            // the same id, which reconnects as this session does.
            quickLosses = firstTry && Clock::now() - since < TakeOverWindow ? quickLosses + 1 : 0;
            if (quickLosses == TakeOverLosses && !stopRequested()) {
                reportTakeOver();
            }
            step = 0;
        } else {
            {
                const std::lock_guard lock(mutex_);
                firstAttemptPending_ = false;
            }
            changed_.notify_all();
        }
        std::unique_lock lock(mutex_);
        if (changed_.wait_for(lock, BackOff[step], [this] { return stopping_; })) {
            return;
        }
        step = std::min(step + 1, BackOff.size() - 1);
    }
}

bool MqttSession::connectOnce() {
    try {
        const auto token = client_->connect(connectOptions(options_, onlineTopic()));
        while (!token->wait_for(PollSlice * 5)) {
            const std::lock_guard lock(mutex_);
            if (stopping_) {
                return false;
            }
        }
        return true;
    } catch (const ::mqtt::exception& refused) {
        reportRefusal(refused.get_return_code());
        return false;
    }
}

void MqttSession::reportRefusal(int returnCode) {
    if (returnCode != BadUserNameOrPassword && returnCode != NotAuthorised) {
        return;
    }
    if (!claim(refusalReported_)) {
        return;
    }
    const std::string who = options_.username.empty() ? std::string("without a user name")
                                                      : "of the user \"" + options_.username + "\"";
    onProblem_(failure(
        error::LoginRefused,
        "The MQTT broker " + options_.broker + " refused the login " + who + " (" +
            (returnCode == NotAuthorised ? "not authorised" : "bad user name or password") + ")"));
}

void MqttSession::reportTakeOver() {
    report(failure(error::ClientTakenOver,
                   "The MQTT broker " + options_.broker + " keeps closing the connection of " +
                       "client id \"" + options_.clientId +
                       "\" right after accepting it: another client connects with the same id"));
}

void MqttSession::report(const Failure& problem) {
    if (onProblem_) {
        onProblem_(problem);
    }
}

void MqttSession::onConnected() {
    std::vector<std::string> wanted;
    std::map<std::string, StationDisplay, std::less<>> stations;
    {
        const std::lock_guard lock(mutex_);
        connected_ = true;
        firstAttemptPending_ = false;
        refusalReported_ = false;
        for (auto& [topic, state] : topics_) {
            if (state.wanted) {
                wanted.push_back(topic);
            }
        }
        stations = stations_;
    }
    changed_.notify_all();
    for (const auto& topic : wanted) {
        subscribe(topic);
    }
    try {
        client_->publish(onlineTopic(), std::string("true"), QoS, true);
    } catch (const ::mqtt::exception&) {
        // Lost meanwhile: the next connection says it again.
    }
    for (const auto& [station, display] : stations) {
        publishPanel(station, display);
    }
}

void MqttSession::holdConnection() {
    while (true) {
        {
            std::unique_lock lock(mutex_);
            changed_.wait_for(lock, 500ms, [this] { return !connected_ || stopping_; });
            if (stopping_ || !connected_) {
                return;
            }
        }
        // The client library may have dropped the connection without telling us in time.
        if (!client_->is_connected()) {
            onConnectionLost();
            return;
        }
    }
}

}  // namespace mervane::mqtt
