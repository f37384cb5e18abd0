#pragma once

#include <string>

#include "backends/mqtt/MqttOptions.h"

namespace mervane::mqtt {

// Why a connection to the broker of `options` cannot be made, found by trying the steps of one
// on its own within a second or two: the host name not resolved, the connection refused or
// unanswered, and for ssl:// the TLS handshake with the broker's chain and host name checked
// as the session's client checks them (a chain or a host name not verified, a port without
// TLS); for tcp:// a port that answers TLS. Empty when every step works, so that the cause
// lies beyond them (the client library's own words then say what is known). Never shows the
// password, which it does not use.
std::string diagnoseConnection(const MqttOptions& options);

}  // namespace mervane::mqtt
