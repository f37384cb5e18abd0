#pragma once

#include <mqtt/connect_options.h>

#include "backends/mqtt/MqttOptions.h"

namespace mervane::mqtt {

// Paho's options for a connection to the broker of `options`, as every Mervane client connects:
// MQTT 3.1.1, clean session, keep-alive 5 s, connect time-out 5 s, reconnecting by itself never
// (the caller does, with its back-off), the user name and password when given, and TLS 1.2 or
// later with the broker's chain and host name checked when the broker is ssl://. For clients
// that link Paho themselves; the session reaches Paho only through `PahoClient.cpp`.
::mqtt::connect_options pahoConnectOptions(const MqttOptions& options);

}  // namespace mervane::mqtt
