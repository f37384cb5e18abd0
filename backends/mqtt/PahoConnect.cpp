/*
 * Builds the Paho connect options in one pass: the fixed protocol and timing settings first, then
 * credentials and TLS only where `options` asks for them.
 */
#include "backends/mqtt/PahoConnect.h"

#include <chrono>

namespace mervane::mqtt {

::mqtt::connect_options pahoConnectOptions(const MqttOptions& options) {
    using namespace std::chrono_literals;
    ::mqtt::connect_options connect;
    connect.set_mqtt_version(MQTTVERSION_3_1_1);
    connect.set_clean_session(true);
    connect.set_keep_alive_interval(5s);
    connect.set_connect_timeout(5s);
    connect.set_automatic_reconnect(false);
    // With an empty user name a given password is left out too.
    if (!options.username.empty()) {
        connect.set_user_name(options.username);
        connect.set_password(options.password);
    }
    if (options.usesTls()) {
        ::mqtt::ssl_options tls;
        tls.set_trust_store(options.caFile);
        // The client certificate is optional; without one, neither key store nor private key is
        // set.
        if (!options.certFile.empty()) {
            tls.set_key_store(options.certFile);
            tls.set_private_key(options.keyFile);
        }
        tls.set_enable_server_cert_auth(true);
        tls.set_verify(true);
        tls.set_ssl_version(MQTT_SSL_VERSION_TLS_1_2);
        connect.set_ssl(std::move(tls));
    }
    return connect;
}

}  // namespace mervane::mqtt
