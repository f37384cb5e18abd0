// The MQTT backend under the port conformance suite, on a private broker with mosquitto_pub and
// mosquitto_sub playing the upstream system.
#include "ServerConformance.h"
#include "backends/mqtt/Payload.h"
#include "mqtt/MqttTestBackend.h"
#include "mqtt/MqttTestBroker.h"

namespace mervane::ports_test {
namespace {

// Lets the shared ServerConformance tests run against the MQTT backend. What a test publishes as
// the upstream system goes through the test backend to a broker of its own, and what the control
// wrote is fetched from that broker and decoded from its payload. Types therefore follow the
// payload, not the value written.
class MqttServerBackend final : public ServerBackend {
  public:
    CommunicationServer& server() override { return backend.server(); }
    void publish(const std::string& name, const Variant& value) override {
        backend.publishValue(name, value);
    }
    void setStationStatus(const std::string& station, std::int32_t status) override {
        backend.publishStatus(station, status);
    }
    std::optional<Variant> upstreamValue(const std::string& name) override {
        const std::string topic = backend.topicOf(name);
        const auto message = broker.firstMessage(topic, 1);
        if (!message) {
            // No message on the topic means that nothing was written, which is an answer and not
            // an error.
            return std::nullopt;
        }
        const std::string where = "upstream";
        return mqtt::decodePayload(message->payload, mqtt::PayloadPlace{topic, where});
    }

  private:
    // The backend is built on the broker, so the broker must be declared first and is destroyed
    // last.
    testing::MqttTestBroker broker;
    testing::MqttTestBackend backend{broker};
};

// The factory makes a new object on each call, and with it a new broker, so no retained message
// carries over from one to the next.
INSTANTIATE_TEST_SUITE_P(Mqtt, ServerConformance,
                         ::testing::Values(ServerBackendFactory{
                             "Mqtt", [] { return std::make_unique<MqttServerBackend>(); }}),
                         FactoryName());

}  // namespace
}  // namespace mervane::ports_test
