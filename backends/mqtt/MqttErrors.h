#pragma once

#include "base/ErrorNumbers.h"

namespace mervane::mqtt::error {

// Failures of the communication server over MQTT, in the MQTT range 3000..3099 of the error
// catalogue. Each description names the topic (or the client) and the broker.
//
// A payload that is no number or array of numbers, and a value that is no number when it is
// written, fail with the platform's type mismatch (13) instead, since the control treats them as
// the type mismatch they are.

// The broker cannot be reached right now (not connected, or the first attempt failed).
inline constexpr int BrokerUnreachable = 3000;
// No value has been received on the topic within the time-out, or the topic counts as empty.
inline constexpr int NoValue = 3001;
// The broker did not acknowledge a publish within the time-out.
inline constexpr int NotAcknowledged = 3002;
// The client library refused a publish or the broker failed it.
inline constexpr int PublishFailed = 3003;
// A number JSON cannot hold (NaN, infinity) was to be written.
inline constexpr int NotRepresentable = 3004;
// A server variable name that gives no valid topic (empty, a wildcard, a control character).
inline constexpr int InvalidTopic = 3005;
// Messages that break the payload rules arrived on a topic (a report of the process; the reads
// of the topic fail with a type mismatch as long as it has no valid value).
inline constexpr int BadPayload = 3006;
// The broker refused the login (bad user name or password, or not authorised).
inline constexpr int LoginRefused = 3010;
// The broker keeps closing the connection right after it accepted it: another client connects
// with the same client id and takes the connection over.
inline constexpr int ClientTakenOver = 3011;
// A connection attempt failed, for the reason the description gives (the first attempt of an
// outage, and any later one that fails for another reason).
inline constexpr int ConnectFailed = 3012;
// The broker settings are unusable (scheme, TLS files without ssl://, a client id or prefix
// that would change the topics).
inline constexpr int InvalidSettings = 3020;

inline constexpr int Numbers[] = {BrokerUnreachable, NoValue,       NotAcknowledged, PublishFailed,
                                  NotRepresentable,  InvalidTopic,  BadPayload,      LoginRefused,
                                  ClientTakenOver,   ConnectFailed, InvalidSettings};
static_assert(mervane::error::allDistinct(Numbers, std::size(Numbers)));
static_assert(mervane::error::allWithin(Numbers, std::size(Numbers), mervane::error::MqttRange));

}  // namespace mervane::mqtt::error
