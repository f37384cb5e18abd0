#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "control/Orvi.h"
#include "ports/ServerPorts.h"
#include "ports/SitePorts.h"

namespace mervane::hosting {

// Whether the transports can reach their peers for one station right now.
struct StationLinks {
    bool server = true;
    bool plc = true;

    friend bool operator==(const StationLinks&, const StationLinks&) = default;
};

// What one station shows, the same for every host and every view of it (station lines, the
// `Panel` topic, a console): the control's state code after its last evaluation (the code it
// shows and tries to write to its PLC, whether or not that write succeeded), the lamp, the two
// lines, the links and the blocks moved each way.
struct StationView {
    std::string station;
    int state = 0;
    Colour lamp = colour::Black;
    std::string comm;
    // The error line; nothing while it is empty.
    std::optional<std::string> error;
    StationLinks links;
    std::uint64_t blocksToPlc = 0;
    std::uint64_t blocksFromPlc = 0;
    // The control has been terminated: state 0, lamp black.
    bool stopped = false;

    friend bool operator==(const StationView&, const StationView&) = default;
};

// Told of every change of a station's view, on the control's thread.
using StationObserver = std::function<void(const StationView&)>;

// The view of a started control on its site; links and blocks are left as they are in `view`'s
// defaults, for the host to fill in.
StationView viewOf(const Orvi& control, ControlSite& site);
// Brings `view` up to what the started `control` shows on `site` now, as `viewOf` would give it
// (links, blocks and `stopped` as they are); true when anything changed. A host that keeps its
// last view compares and updates it in place, without a new view on every pass.
bool refreshView(StationView& view, const Orvi& control, ControlSite& site);

// The view of a control that has just been terminated: what it shows, with state 0 and the
// black lamp.
StationView stoppedView(StationView view);

// The links of `station` as the transports know them now, without asking any peer.
StationLinks linksOf(const CommunicationServer& server, const PlcVariableAccess& plc,
                     const std::string& station);

// What a station line shows besides the station, the lamp and the two lines.
enum class LineState { Hidden, Shown };

// A station as one line:
//   Alpha_Orvi_1 state=3 lamp=green komm="Datenaustausch läuft" fehler=""
// the state only when asked for, "stopped" at the end once the control has been terminated.
std::string stationLine(const StationView& view, LineState state);

}  // namespace mervane::hosting
