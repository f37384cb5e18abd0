/*
 * Checks the broker settings before a connection is tried and splits an accepted broker address
 * into host and port. validate goes through the fields in a fixed order and throws at the first
 * one that cannot work, so one call names one problem. brokerEndpoint repeats none of these checks
 * and relies on them having passed.
 */
#include "backends/mqtt/MqttOptions.h"

#include <algorithm>

#include "backends/mqtt/MqttErrors.h"
#include "base/Failure.h"

namespace mervane::mqtt {
namespace {

[[noreturn]] void refuse(const std::string& field, const std::string& reason) {
    throw Failure(error::InvalidSettings, "MQTT settings: " + field + " " + reason, "MqttBackend");
}

bool holdsControlCharacter(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would count as below
        // 0x20; the cast keeps names with such letters valid.
        const auto code = static_cast<unsigned char>(c);
        return code < 0x20 || code == 0x7f;
    });
}

bool holdsAnyOf(const std::string& text, const char* characters) {
    return text.find_first_of(characters) != std::string::npos;
}

void checkBroker(const std::string& broker) {
    const auto scheme = broker.find("://");
    const std::string name = scheme == std::string::npos ? "" : broker.substr(0, scheme);
    if (name != "tcp" && name != "ssl") {
        refuse("broker", "must be tcp://host:port or ssl://host:port");
    }
    const std::string address = broker.substr(scheme + 3);
    if (address.find('@') != std::string::npos) {
        refuse("broker", "must not hold a user name or password (use username and passwordFile)");
    }
    // The last colon separates the port, since an IPv6 host has colons of its own: in "[::1]:1883"
    // it is at index 5, leaving "1883". The npos test must stay first, because the digit check
    // does arithmetic with the position.
    const auto colon = address.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == address.size() ||
        !std::all_of(address.begin() + static_cast<long>(colon) + 1, address.end(),
                     [](char c) { return c >= '0' && c <= '9'; }) ||
        holdsAnyOf(address, "/?# ") || holdsControlCharacter(address)) {
        refuse("broker", "must be tcp://host:port or ssl://host:port");
    }
}

}  // namespace

void validate(const MqttOptions& options) {
    // This goes first: once it has passed, the scheme is tcp or ssl, so usesTls() being false
    // below means tcp.
    checkBroker(options.broker);
    if (options.clientId.empty() || holdsAnyOf(options.clientId, "+#/") ||
        holdsControlCharacter(options.clientId)) {
        refuse("clientId", "must not be empty nor hold +, #, / or a control character");
    }
    if (options.topicPrefix.empty() || options.topicPrefix.front() == '$' ||
        options.topicPrefix.front() == '/' || holdsAnyOf(options.topicPrefix, "+#") ||
        holdsControlCharacter(options.topicPrefix)) {
        refuse("topicPrefix",
               "must not be empty, start with $ or /, nor hold +, # or a control character");
    }
    if (options.usesTls() && options.caFile.empty()) {
        refuse("caFile", "is required with an ssl:// broker");
    }
    if (!options.usesTls() &&
        (!options.caFile.empty() || !options.certFile.empty() || !options.keyFile.empty())) {
        refuse("caFile/certFile/keyFile", "are only for an ssl:// broker");
    }
    if (options.certFile.empty() != options.keyFile.empty()) {
        refuse("certFile/keyFile", "must be given both or neither");
    }
}

BrokerEndpoint brokerEndpoint(const std::string& broker) {
    const std::string address = broker.substr(broker.find("://") + 3);
    const std::size_t colon = address.rfind(':');
    std::string host = address.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    return {host, address.substr(colon + 1)};
}

}  // namespace mervane::mqtt
