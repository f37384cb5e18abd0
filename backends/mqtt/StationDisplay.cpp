#include "backends/mqtt/StationDisplay.h"

#include <chrono>
#include <cstdint>

#include "base/IsoTime.h"
#include "base/JsonText.h"

namespace mervane::mqtt {

std::string panelPayload(const StationDisplay& display, const std::string& time,
                         const std::string& clientId) {
    // Written as text, its keys in the order of their names (each station publishes one a
    // pass, the gateway a thousand a second).
    std::string payload;
    payload.reserve(160 + display.comm.size() + (display.error ? display.error->size() : 0));
    JsonText json(payload);
    json.beginObject().key("client").string(clientId).key("comm").string(display.comm);
    json.key("error");
    if (display.error) {
        json.string(*display.error);
    } else {
        json.null();
    }
    json.key("lamp").string(display.lamp).key("links").beginObject();
    json.key("plc").boolean(display.plcLink).key("server").boolean(display.serverLink).endObject();
    json.key("state").number(std::int64_t{display.state}).key("time").string(time).endObject();
    return payload;
}

std::string isoTimeNow() {
    return isoTime(std::chrono::system_clock::now());
}

}  // namespace mervane::mqtt
