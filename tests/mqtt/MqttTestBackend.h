#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "backends/mqtt/MqttServer.h"
#include "backends/mqtt/MqttSession.h"
#include "base/Variant.h"
#include "mqtt/MqttTestBroker.h"

namespace mervane::testing {

// The MQTT backend on a private broker, with the upstream side played by mosquitto_pub: what a
// test (or the port conformance suite) needs to create the communication server and to publish
// the server variables it reads.
class MqttTestBackend {
  public:
    // `onProblem` and `reportWindow` go to the session as they are.
    explicit MqttTestBackend(MqttTestBroker& broker, mqtt::MqttOptions options = {},
                             mqtt::ProblemHandler onProblem = {},
                             std::chrono::milliseconds reportWindow = std::chrono::seconds(10));

    // The options a test backend uses on `broker` unless told otherwise.
    static mqtt::MqttOptions optionsFor(const MqttTestBroker& broker,
                                        const std::string& clientId = "mervane-test");

    CommunicationServer& server() { return *server_; }
    mqtt::MqttSession& session() { return *session_; }
    std::shared_ptr<mqtt::MqttSession> sharedSession() { return session_; }

    // The topic of a server variable (`Station\Variable`) or of a station's status.
    std::string topicOf(const std::string& name) const;
    // Publishes a server variable as the upstream system does: retained, QoS 1.
    void publishUpstream(const std::string& name, const std::string& payload,
                         bool retained = true) const;
    void publishValue(const std::string& name, const Variant& value) const;
    void publishStatus(const std::string& station, int status) const;

    // Waits until the session holds a connection (or lost it); true when it is as wanted.
    bool waitConnected(bool wanted = true,
                       std::chrono::milliseconds timeout = std::chrono::seconds(15)) const;

  private:
    MqttTestBroker& broker_;
    std::shared_ptr<mqtt::MqttSession> session_;
    std::shared_ptr<mqtt::MqttServer> server_;
};

}  // namespace mervane::testing
