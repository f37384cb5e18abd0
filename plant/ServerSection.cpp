/*
 * Reads the communication server's section. The kind is settled first, and a simulated server
 * returns early with its other members at their defaults. For MQTT the optional texts are copied
 * as written, then readMqtt checks the rules between them and replaces file names by resolved
 * paths. The rules on TLS files come before those files are opened, so a wrong combination is
 * reported ahead of an unreadable file.
 */
#include "plant/FileFields.h"
#include "plant/PlantError.h"
#include "plant/PlantParts.h"

namespace mervane::plant {
namespace {

bool holdsAnyOf(const std::string& text, const std::string& characters) {
    return text.find_first_of(characters) != std::string::npos;
}

void readBroker(const JsonFields& fields, ServerSection& server) {
    server.broker = fields.text("broker");
    const std::string form = "must be tcp://host:port or ssl://host:port";
    const std::string& broker = server.broker;
    // rfind with position 0 can match at the start alone, which makes it a prefix test.
    if (broker.rfind("tcp://", 0) == 0) {
        server.tls = false;
    } else if (broker.rfind("ssl://", 0) == 0) {
        server.tls = true;
    } else {
        fields.fail("broker", form);
    }
    // Both schemes are six characters long, so one offset serves both.
    const std::string address = broker.substr(6);
    const std::size_t colon = address.rfind(':');
    if (colon == std::string::npos || colon == 0 || holdsAnyOf(address, "/ ") ||
        holdsControlCharacter(address)) {
        fields.fail("broker", form);
    }
    server.brokerHost = address.substr(0, colon);
    const std::string port = address.substr(colon + 1);
    // Up to five digits are let through to std::stoi, so it cannot overflow; "70000" gets that far
    // and fails the range test.
    if (port.empty() || port.size() > 5 ||
        port.find_first_not_of("0123456789") != std::string::npos || std::stoi(port) < 1 ||
        std::stoi(port) > 65535) {
        fields.fail("broker", "the port must be a number from 1 to 65535");
    }
    server.brokerPort = std::stoi(port);
}

void checkClientId(const JsonFields& fields, const std::string& clientId) {
    if (clientId.empty()) {
        fields.fail("clientId", "must not be empty");
    }
    if (holdsAnyOf(clientId, "+#/") || holdsControlCharacter(clientId)) {
        fields.fail("clientId", "must not hold '+', '#', '/' or a control character");
    }
}

void checkTopicPrefix(const JsonFields& fields, const std::string& prefix) {
    if (prefix.empty()) {
        fields.fail("topicPrefix", "must not be empty");
    }
    // front() needs a text that is not empty, which the check above ensures. A leading '$' is set
    // apart because MQTT brokers treat such topics specially.
    if (prefix.front() == '$' || prefix.front() == '/') {
        fields.fail("topicPrefix", "must not start with '$' or '/'");
    }
    // Unlike in the client identifier, '/' is allowed after the first character, so a prefix such
    // as "plant/hall" gives several topic levels.
    if (holdsAnyOf(prefix, "+#") || holdsControlCharacter(prefix)) {
        fields.fail("topicPrefix", "must not hold '+', '#' or a control character");
    }
}

void readMqtt(const JsonFields& fields, const std::string& folder, ServerSection& server) {
    readBroker(fields, server);
    server.clientId = fields.text("clientId");
    checkClientId(fields, server.clientId);
    // Checks the default as well when the file gives no prefix.
    checkTopicPrefix(fields, server.topicPrefix);
    if (server.passwordFile && !server.username) {
        fields.fail("passwordFile", "needs a username (MQTT sends no password without one)");
    }
    if (server.passwordFile) {
        // The name as written is replaced by its resolved path, and the password is then read from
        // that path.
        server.passwordFile = readableFile(fields, "passwordFile", folder);
        server.password = firstLineOf(fields, "passwordFile", *server.passwordFile);
    }
    // Each operand tests whether the key was given, not what it holds.
    const bool anyTlsFile = server.caFile || server.certFile || server.keyFile;
    if (!server.tls && anyTlsFile) {
        // Names the first TLS file given, in the order caFile, certFile, keyFile.
        fields.fail(server.caFile     ? "caFile"
                    : server.certFile ? "certFile"
                                      : "keyFile",
                    "TLS files need an ssl:// broker");
    }
    if (server.tls && !server.caFile) {
        fields.fail("caFile", "missing (required with an ssl:// broker)");
    }
    // A client certificate is optional, but it needs its key; the failure names the half that is
    // absent.
    if (server.certFile.has_value() != server.keyFile.has_value()) {
        fields.fail(server.certFile ? "keyFile" : "certFile",
                    "missing (certFile and keyFile go together)");
    }
    // Keys that were not given stay empty, because readableFile returns nothing for them.
    server.caFile = readableFile(fields, "caFile", folder);
    server.certFile = readableFile(fields, "certFile", folder);
    server.keyFile = readableFile(fields, "keyFile", folder);
}

}  // namespace

ServerSection readServer(const JsonFields& fields, const std::string& folder) {
    fields.allowOnly({"kind", "broker", "clientId", "topicPrefix", "username", "passwordFile",
                      "caFile", "certFile", "keyFile"});
    ServerSection server;
    const std::string kind = fields.optionalText("kind").value_or("sim");
    if (kind == "mqtt") {
        server.kind = ServerSection::Kind::Mqtt;
    } else if (kind != "sim") {
        fields.fail("kind", "must be \"sim\" or \"mqtt\", not \"" + kind + "\"");
    }
    // The fields are checked as texts for either kind, so that switching a file to "sim" for a
    // while keeps it valid; only an MQTT server uses them and reads the files.
    for (const char* key : {"broker", "clientId", "topicPrefix", "username", "passwordFile",
                            "caFile", "certFile", "keyFile"}) {
        (void)fields.optionalText(key);
    }
    if (server.kind == ServerSection::Kind::Sim) {
        return server;
    }
    // From here on the server is MQTT. The values must be in place before readMqtt, which looks at
    // these members to decide which rules apply.
    server.topicPrefix = fields.optionalText("topicPrefix").value_or(server.topicPrefix);
    server.username = fields.optionalText("username");
    server.passwordFile = fields.optionalText("passwordFile");
    server.caFile = fields.optionalText("caFile");
    server.certFile = fields.optionalText("certFile");
    server.keyFile = fields.optionalText("keyFile");
    readMqtt(fields, folder, server);
    return server;
}

}  // namespace mervane::plant
