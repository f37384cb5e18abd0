// The backend on a TLS listener: the broker's certificate chain and host name are checked.
#include <gtest/gtest.h>

#include "backends/mqtt/MqttErrors.h"
#include "mqtt/MqttFixture.h"

namespace mervane::testing {
namespace {

using namespace std::chrono_literals;

mqtt::MqttOptions tlsOptions(const MqttTestBroker& broker, const std::string& caFile) {
    auto options = MqttTestBackend::optionsFor(broker);
    options.caFile = caFile;
    return options;
}

TEST(MqttTlsTest, BrokerWithATrustedCertificateForItsAddressConnects) {
    MqttTestBroker broker(MqttTestBroker::Config{false, "", "", true, "127.0.0.1"});
    MqttTestBackend backend(broker, tlsOptions(broker, broker.caFile()));
    ASSERT_TRUE(backend.waitConnected());
    backend.publishUpstream(ToPlc, "[3]");
    EXPECT_EQ(backend.session().read(backend.topicOf(ToPlc), 2).array().at(0),
              Variant(std::int16_t{3}));
}

TEST(MqttTlsTest, BrokerWithAnUntrustedCertificateOrAnotherHostNameIsNeverConnected) {
    MqttTestBroker otherHost(MqttTestBroker::Config{false, "", "", true, "broker.invalid"});
    MqttTestBroker trusted(MqttTestBroker::Config{false, "", "", true, "127.0.0.1"});
    MqttTestBroker untrusted(MqttTestBroker::Config{false, "", "", true, "127.0.0.1"});
    struct Case {
        MqttTestBroker& broker;
        std::string caFile;
    };
    const Case cases[] = {{otherHost, otherHost.caFile()}, {untrusted, trusted.caFile()}};
    for (const auto& [broker, caFile] : cases) {
        MqttTestBackend backend(broker, tlsOptions(broker, caFile));
        // Wait out the first attempt: a call then fails at once.
        try {
            backend.session().read(backend.topicOf(ToPlc), 3);
            ADD_FAILURE() << broker.uri() << " connected";
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.number(), mqtt::error::BrokerUnreachable) << failure.description();
        }
        EXPECT_FALSE(backend.session().connected());
    }
}

TEST(MqttTlsTest, BrokerThatRequiresAClientCertificateTakesOnlyOne) {
    MqttTestBroker broker(MqttTestBroker::Config{false, "", "", true, "127.0.0.1", true});
    {
        MqttTestBackend without(broker, tlsOptions(broker, broker.caFile()));
        expectFailure(mqtt::error::BrokerUnreachable,
                      [&] { without.session().read(without.topicOf(ToPlc), 3); });
    }
    auto options = tlsOptions(broker, broker.caFile());
    options.certFile = broker.clientCertFile();
    options.keyFile = broker.clientKeyFile();
    MqttTestBackend with(broker, options);
    ASSERT_TRUE(with.waitConnected());
    with.publishUpstream(ToPlc, "[5]");
    EXPECT_EQ(with.session().read(with.topicOf(ToPlc), 2).array().at(0), Variant(std::int16_t{5}));
}

}  // namespace
}  // namespace mervane::testing
