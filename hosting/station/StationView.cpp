/*
 * Turns what a control and its site show into a `StationView`, and a view into a line of text.
 * `refreshView` does the reading and comparing; `viewOf` is the same pass over a fresh view, and
 * `stoppedView` overrides a view once its control has ended.
 */
#include "hosting/station/StationView.h"

#include <optional>

#include "backends/sim/ValueNotation.h"

namespace mervane::hosting {

namespace {

// Sets `field` to `value`; true when that changed it. Nothing is copied while they are equal,
// which is what they are in most passes.
template <typename Field, typename Value>
bool update(Field& field, const Value& value) {
    if (field == value) {
        return false;
    }
    field = value;
    return true;
}

}  // namespace

bool refreshView(StationView& view, const Orvi& control, ControlSite& site) {
    bool changed = false;
    if (const std::string& station = control.interfaceState().StationId; view.station != station) {
        view.station = station;
        changed = true;
    }
    // `|=` evaluates its right side even when `changed` is already true; a short-circuiting `||`
    // would leave the later fields stale.
    changed |= update(view.state, control.machine().StatusCode.value());
    changed |= update(view.lamp, site.ShapeKomm().FillColor());
    changed |= update(view.comm, site.KommText().TextOff());
    const std::string& error = site.FehlerText().TextOff();
    // An empty error line is stored as no value, so "no error" has one form here and comparing
    // views finds no false change.
    changed |= error.empty() ? update(view.error, std::nullopt) : update(view.error, error);
    return changed;
}

StationView viewOf(const Orvi& control, ControlSite& site) {
    StationView view;
    refreshView(view, control, site);
    return view;
}

// Works on its own copy; both text lines, the links and the block counts stay as last shown.
StationView stoppedView(StationView view) {
    view.state = 0;
    view.lamp = colour::Black;
    view.stopped = true;
    return view;
}

StationLinks linksOf(const CommunicationServer& server, const PlcVariableAccess& plc,
                     const std::string& station) {
    return StationLinks{server.peerReachable(station), plc.peerReachable(station)};
}

std::string stationLine(const StationView& view, LineState state) {
    std::string line = view.station;
    if (state == LineState::Shown) {
        line += " state=" + std::to_string(view.state);
    }
    line += " lamp=" + lampName(view.lamp) + " komm=" + sim::quoted(view.comm) +
            " fehler=" + sim::quoted(view.error.value_or(""));
    if (view.stopped) {
        line += " stopped";
    }
    return line;
}

}  // namespace mervane::hosting
