#include "mqtt/MqttTestBackend.h"

#include <thread>

#include "backends/mqtt/Payload.h"

namespace mervane::testing {

mqtt::MqttOptions MqttTestBackend::optionsFor(const MqttTestBroker& broker,
                                              const std::string& clientId) {
    mqtt::MqttOptions options;
    options.broker = broker.uri();
    options.clientId = clientId;
    return options;
}

MqttTestBackend::MqttTestBackend(MqttTestBroker& broker, mqtt::MqttOptions options,
                                 mqtt::ProblemHandler onProblem,
                                 std::chrono::milliseconds reportWindow)
    : broker_(broker) {
    if (options.broker.empty()) {
        options = optionsFor(broker);
    }
    session_ =
        std::make_shared<mqtt::MqttSession>(std::move(options), std::move(onProblem), reportWindow);
    server_ = std::make_shared<mqtt::MqttServer>(session_);
}

std::string MqttTestBackend::topicOf(const std::string& name) const {
    return session_->variableTopic(name);
}

void MqttTestBackend::publishUpstream(const std::string& name, const std::string& payload,
                                      bool retained) const {
    broker_.publish(topicOf(name), payload, retained);
}

void MqttTestBackend::publishValue(const std::string& name, const Variant& value) const {
    const std::string topic = topicOf(name);
    broker_.publish(topic, mqtt::encodePayload(value, {topic, broker_.uri()}));
}

void MqttTestBackend::publishStatus(const std::string& station, int status) const {
    broker_.publish(session_->statusTopic(station), std::to_string(status));
}

bool MqttTestBackend::waitConnected(bool wanted, std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (session_->connected() != wanted) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace mervane::testing
