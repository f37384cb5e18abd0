/*
 * Reads the web console's section into its listen address, command token and certificate pair.
 * Unknown keys are refused first, then the address is split and checked, and files are opened
 * last. Failures leave through JsonFields::fail, so a returned section has passed the checks here.
 */
#include "plant/FileFields.h"
#include "plant/PlantError.h"
#include "plant/PlantParts.h"

namespace mervane::plant {
namespace {

void readListen(const JsonFields& fields, HttpSection& http) {
    http.listen = fields.optionalText("listen").value_or(http.listen);
    const std::string form = "must be host:port, as 127.0.0.1:8480";
    const std::size_t colon = http.listen.rfind(':');
    if (colon == std::string::npos || colon == 0 ||
        http.listen.find_first_of("/ []") != std::string::npos ||
        holdsControlCharacter(http.listen)) {
        fields.fail("listen", form);
    }
    const std::string port = http.listen.substr(colon + 1);
    // Length and digits are checked before std::stoi runs, so it sees at most 99999 and cannot
    // throw.
    if (port.empty() || port.size() > 5 ||
        port.find_first_not_of("0123456789") != std::string::npos || std::stoi(port) < 1 ||
        std::stoi(port) > 65535) {
        fields.fail("listen", "the port must be a number from 1 to 65535");
    }
    http.host = http.listen.substr(0, colon);
    http.port = std::stoi(port);
}

// The token: the file's first line without its line end, never empty.
std::string tokenOf(const JsonFields& fields, const std::string& path) {
    std::string line = firstLineOf(fields, "tokenFile", path);
    if (line.empty()) {
        fields.fail("tokenFile", "the first line of " + path + " is empty");
    }
    return line;
}

}  // namespace

HttpSection readHttp(const JsonFields& fields, const std::string& folder) {
    fields.allowOnly({"listen", "tokenFile", "certFile", "keyFile"});
    HttpSection http;
    readListen(fields, http);
    if (fields.has("tokenFile")) {
        http.tokenFile = readableFile(fields, "tokenFile", folder);
        http.token = tokenOf(fields, *http.tokenFile);
    }
    // When just one of the pair is given, the failure is reported at the absent key.
    if (fields.has("certFile") != fields.has("keyFile")) {
        fields.fail(fields.has("certFile") ? "keyFile" : "certFile",
                    "missing (certFile and keyFile go together)");
    }
    if (fields.has("certFile")) {
        http.certFile = readableFile(fields, "certFile", folder);
        http.keyFile = readableFile(fields, "keyFile", folder);
    }
    return http;
}

}  // namespace mervane::plant
