#include "apps/orvi-panel/StationPublisher.h"

#include "ports/SitePorts.h"

namespace mervane::panel {

mqtt::StationDisplay stationDisplay(qt::OrviWidget& control, bool serverLink, bool plcLink) {
    qt::OrviChildren& children = control.children();
    mqtt::StationDisplay display;
    display.state = control.control().machine().StatusCode.value();
    display.lamp = lampName(children.shapeKomm->FillColor());
    display.comm = children.kommText->TextOff();
    if (const std::string& error = children.fehlerText->TextOff(); !error.empty()) {
        display.error = error;
    }
    display.serverLink = serverLink;
    display.plcLink = plcLink;
    return display;
}

StationPublisher::StationPublisher(std::vector<qt::OrviWidget*> controls,
                                   PanelTransports& transports, qt::ErrorReportList& reports,
                                   QObject* parent)
    : QObject(parent),
      controls_(std::move(controls)),
      transports_(transports),
      session_(*transports.session()),
      changes_(
          controls_, [this](std::size_t i) { publish(*controls_[i]); }, this) {
    connect(&reports, &qt::ErrorReportList::added, this, &StationPublisher::forward);
    connect(&linkCheck_, &QTimer::timeout, this, &StationPublisher::publishAll);
    linkCheck_.start(LinkCheckMilliseconds);
}

void StationPublisher::publish(qt::OrviWidget& control) {
    if (!control.control().initDone()) {
        return;  // not started yet: it has no station
    }
    const std::string& station = control.control().interfaceState().StationId;
    stations_.insert(QString::fromStdString(station));
    session_.showStation(
        station, stationDisplay(control, transports_.serverLinkUp(), transports_.plcLinkUp()));
}

void StationPublisher::publishAll() {
    for (qt::OrviWidget* control : controls_) {
        publish(*control);
    }
}

// A report whose station is none of the started controls' (the panel's own, or one made before
// `Init`) has no station on the topic.
void StationPublisher::forward(const QString& station, const qt::ErrorReport& report) {
    mqtt::ErrorReportMessage message;
    if (stations_.contains(station)) {
        message.station = station.toStdString();
    }
    message.number = report.number.toDouble();
    message.description = report.description.toStdString();
    message.source = report.source.toStdString();
    message.procedure = report.procedure.toStdString();
    message.text = report.reportText.toStdString();
    session_.report(message);
}

}  // namespace mervane::panel
