#pragma once

#include <string>

namespace mervane::mqtt {

// How the process reaches its broker: the `server` section of the plant file, with the password
// already read from its file. The password is only ever handed to the client library; nothing
// prints, logs or publishes it.
struct MqttOptions {
    // tcp://host:port or ssl://host:port
    std::string broker;
    // Unique per process on the broker.
    std::string clientId;
    std::string topicPrefix = "mervane";
    // Empty: no login.
    std::string username;
    std::string password;
    // TLS (ssl:// only): the certificate authorities that sign the broker's certificate, and an
    // optional client certificate with its key (both or neither).
    std::string caFile;
    std::string certFile;
    std::string keyFile;

    bool usesTls() const { return broker.rfind("ssl://", 0) == 0; }
};

// Fails with a `Failure` (InvalidSettings) naming the field when the options cannot work: a
// broker that is not tcp:// or ssl://host:port or that carries a user or password in it, ssl://
// without caFile, TLS files with tcp://, a certificate without its key (or the other way round),
// a client id that is empty or holds `+`, `#`, `/` or a control character, a topic prefix that
// is empty, starts with `$` or `/`, or holds `+`, `#` or a control character.
void validate(const MqttOptions& options);

// The host (an IPv6 address without its brackets) and the port of a broker that `validate`
// accepted.
struct BrokerEndpoint {
    std::string host;
    std::string port;
};
BrokerEndpoint brokerEndpoint(const std::string& broker);

}  // namespace mervane::mqtt
