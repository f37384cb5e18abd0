#include "backends/mqtt/MqttOptions.h"

#include <gtest/gtest.h>

#include "backends/mqtt/MqttErrors.h"
#include "base/Failure.h"

namespace mervane::mqtt {
namespace {

MqttOptions valid() {
    MqttOptions options;
    options.broker = "tcp://127.0.0.1:18830";
    options.clientId = "panel-hall-3";
    return options;
}

TEST(MqttOptionsTest, UsableSettingsPass) {
    EXPECT_NO_THROW(validate(valid()));
    auto tls = valid();
    tls.broker = "ssl://broker.example:8883";
    tls.caFile = "ca.pem";
    tls.certFile = "client.pem";
    tls.keyFile = "client.key";
    EXPECT_NO_THROW(validate(tls));
}

TEST(MqttOptionsTest, SettingsThatCannotWorkAreRefusedNamingTheField) {
    struct Case {
        const char* field;
        void (*change)(MqttOptions&);
    };
    const Case cases[] = {
        {"broker", [](MqttOptions& o) { o.broker = "mqtt://127.0.0.1:1883"; }},
        {"broker", [](MqttOptions& o) { o.broker = "tcp://127.0.0.1"; }},
        {"broker", [](MqttOptions& o) { o.broker = "tcp://user:secret@127.0.0.1:1883"; }},
        {"clientId", [](MqttOptions& o) { o.clientId = ""; }},
        {"clientId", [](MqttOptions& o) { o.clientId = "a/b"; }},
        {"clientId", [](MqttOptions& o) { o.clientId = "a+"; }},
        {"clientId", [](MqttOptions& o) { o.clientId = "a\tb"; }},
        {"topicPrefix", [](MqttOptions& o) { o.topicPrefix = ""; }},
        {"topicPrefix", [](MqttOptions& o) { o.topicPrefix = "$SYS"; }},
        {"topicPrefix", [](MqttOptions& o) { o.topicPrefix = "/mervane"; }},
        {"topicPrefix", [](MqttOptions& o) { o.topicPrefix = "plant/#"; }},
        {"caFile", [](MqttOptions& o) { o.broker = "ssl://127.0.0.1:8883"; }},
        {"caFile", [](MqttOptions& o) { o.caFile = "ca.pem"; }},
        {"certFile/keyFile",
         [](MqttOptions& o) {
             o.broker = "ssl://127.0.0.1:8883";
             o.caFile = "ca.pem";
             o.certFile = "client.pem";
         }},
    };
    for (const auto& [field, change] : cases) {
        auto options = valid();
        change(options);
        try {
            validate(options);
            ADD_FAILURE() << options.broker << " " << field;
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.number(), error::InvalidSettings);
            EXPECT_NE(failure.description().find(field), std::string::npos)
                << failure.description();
            EXPECT_EQ(failure.description().find("secret"), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace mervane::mqtt
