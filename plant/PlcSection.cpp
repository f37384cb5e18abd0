/*
 * Reads the PLC section: its kind, the path of the tag table and the endpoints by name. For a
 * Modbus plant it then loads the table, if asked, and checks endpoints and tags against each
 * other. A simulated PLC may leave out the table and the endpoints, but those given are still
 * checked, so both kinds share one path through the code.
 */
#include "plant/PlantError.h"
#include "plant/PlantParts.h"

namespace mervane::plant {
namespace {

Endpoint endpointOf(const std::string& name, const JsonFields& fields) {
    fields.allowOnly({"host", "port", "unit", "timeoutMs", "maxRead", "maxWrite", "wordOrder"});
    // The initial values of Endpoint are the defaults below: with nothing but a host given, the
    // endpoint gets port 502, unit 1 and a timeout of 300 ms.
    Endpoint endpoint;
    endpoint.name = name;
    endpoint.host = fields.text("host");
    if (endpoint.host.empty() || endpoint.host.find(' ') != std::string::npos ||
        holdsControlCharacter(endpoint.host)) {
        fields.fail("host", "must be an IPv4 address or a host name");
    }
    endpoint.port = fields.wholeOr("port", 1, 65535, endpoint.port);
    endpoint.unit = fields.wholeOr("unit", 0, 255, endpoint.unit);
    endpoint.timeoutMs = fields.wholeOr("timeoutMs", 1, 60000, endpoint.timeoutMs);
    endpoint.maxRead = fields.wholeOr("maxRead", 1, 125, endpoint.maxRead);
    endpoint.maxWrite = fields.wholeOr("maxWrite", 1, 123, endpoint.maxWrite);
    const std::string order = fields.optionalText("wordOrder").value_or("high-first");
    if (order == "low-first") {
        endpoint.wordOrder = WordOrder::LowFirst;
    } else if (order != "high-first") {
        fields.fail("wordOrder", "must be \"high-first\" or \"low-first\", not \"" + order + "\"");
    }
    return endpoint;
}

// Every endpoint is used by a tag, and one with an int32 tag can move two registers at once.
void checkEndpointsAgainstTags(const JsonFields& endpoints, const PlcSection& plc) {
    for (const auto& [name, endpoint] : plc.endpoints) {
        const JsonFields fields = endpoints.object(name.c_str());
        // Serves as a mark that some tag names this endpoint; it stays null when none does.
        const Tag* used = nullptr;
        for (const Tag& tag : plc.tags) {
            if (tag.endpoint != name) {
                continue;
            }
            used = &tag;
            // An int32 element fills two registers, so a limit of 1 could not move it in one
            // request. If both limits are 1, maxRead is the one reported.
            if (tag.type == TagType::Int32 && (endpoint.maxRead < 2 || endpoint.maxWrite < 2)) {
                const char* key = endpoint.maxRead < 2 ? "maxRead" : "maxWrite";
                fields.fail(key, "must be at least 2 for the int32 tag " + tag.name + " (" +
                                     plc.tagsFile + " line " + std::to_string(tag.line) + ")");
            }
        }
        if (used == nullptr) {
            endpoints.fail(name, "no tag of " + plc.tagsFile + " uses this endpoint");
        }
    }
}

}  // namespace

PlcSection readPlc(const JsonFields& fields, const std::string& folder, LoadOptions options) {
    fields.allowOnly({"kind", "tags", "endpoints"});
    PlcSection plc;
    const std::string kind = fields.optionalText("kind").value_or("sim");
    if (kind == "modbus") {
        plc.kind = PlcSection::Kind::Modbus;
    } else if (kind != "sim") {
        fields.fail("kind", "must be \"sim\" or \"modbus\", not \"" + kind + "\"");
    }
    const bool modbus = plc.kind == PlcSection::Kind::Modbus;
    // Modbus requires "tags", while the simulation accepts its absence. The path is resolved here
    // for either kind, but the table is not opened yet.
    if (const auto tags =
            modbus ? std::optional(fields.text("tags")) : fields.optionalText("tags")) {
        plc.tagsFile = resolvedPath(folder, *tags);
    }
    if (!fields.has("endpoints")) {
        if (modbus) {
            fields.fail("endpoints", "missing (required)");
        }
        return plc;
    }
    const JsonFields endpoints = fields.object("endpoints");
    // The names are the object's own keys, so they are checked here rather than by allowOnly.
    for (const auto& [name, value] : fields.raw("endpoints").items()) {
        if (name.empty() || name.find_first_of(",\"") != std::string::npos ||
            holdsControlCharacter(name)) {
            endpoints.fail(name,
                           "an endpoint name must not be empty nor hold ',', '\"' or a "
                           "control character");
        }
        plc.endpoints.emplace(name, endpointOf(name, endpoints.object(name.c_str())));
    }
    // An empty object passes the has() test above, so it needs this check of its own.
    if (modbus && plc.endpoints.empty()) {
        fields.fail("endpoints", "must name at least one endpoint");
    }
    // The table is read after the endpoints, since its lines are checked against them. The
    // cross-check stays inside this branch because with no tags loaded it would report the first
    // endpoint as unused.
    if (modbus && options.readTagTable) {
        plc.tags = readTagTable(plc.tagsFile, plc.endpoints);
        checkEndpointsAgainstTags(endpoints, plc);
    }
    return plc;
}

}  // namespace mervane::plant
