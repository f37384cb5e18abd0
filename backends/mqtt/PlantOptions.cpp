/*
 * Copies a plant's server section field by field into `MqttOptions`; an absent optional entry
 * becomes an empty string, which `pahoConnectOptions` takes as no user name or certificate.
 */
#include "backends/mqtt/PlantOptions.h"

namespace mervane::mqtt {

MqttOptions optionsOf(const plant::ServerSection& server) {
    MqttOptions options;
    options.broker = server.broker;
    options.clientId = server.clientId;
    options.topicPrefix = server.topicPrefix;
    options.username = server.username.value_or("");
    options.password = server.password.value_or("");
    options.caFile = server.caFile.value_or("");
    options.certFile = server.certFile.value_or("");
    options.keyFile = server.keyFile.value_or("");
    return options;
}

}  // namespace mervane::mqtt
