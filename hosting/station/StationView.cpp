#include "hosting/station/StationView.h"

#include "backends/sim/ValueNotation.h"

namespace mervane::hosting {

StationView viewOf(const Orvi& control, ControlSite& site) {
    StationView view;
    view.station = control.interfaceState().StationId;
    view.state = control.machine().StatusCode.value();
    view.lamp = site.ShapeKomm().FillColor();
    view.comm = site.KommText().TextOff();
    if (std::string error = site.FehlerText().TextOff(); !error.empty()) {
        view.error = std::move(error);
    }
    return view;
}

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
