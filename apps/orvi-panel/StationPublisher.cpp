/*
 * Passes the panel's state and error reports on to the transports. A view goes out when a
 * control's display changes and again on a timer, whose tick then also flushes the reports that
 * are due. Publishing a started control also records its station, and forward() relies on that
 * record to decide whether a report may carry a station name.
 */
#include "apps/orvi-panel/StationPublisher.h"

namespace mervane::panel {

hosting::StationView stationView(qt::OrviWidget& control, hosting::PlantTransports& transports) {
    hosting::StationView view = hosting::viewOf(control.control(), control.children());
    // The links are looked up by the station in the view, so the view must be filled first.
    view.links = hosting::linksOf(transports.server(), transports.plc(), view.station);
    return view;
}

StationPublisher::StationPublisher(std::vector<qt::OrviWidget*> controls,
                                   hosting::PlantTransports& transports,
                                   qt::ErrorReportList& reports, QObject* parent)
    : QObject(parent),
      controls_(std::move(controls)),
      transports_(transports),
      reports_(transports.reportsTopic()),
      changes_(
          controls_, [this](std::size_t i) { publish(*controls_[i]); }, this) {
    connect(&reports, &qt::ErrorReportList::added, this, &StationPublisher::forward);
    connect(&linkCheck_, &QTimer::timeout, this, [this] {
        publishAll();
        reports_.flushDue();
    });
    linkCheck_.start(LinkCheckMilliseconds);
}

// The flush still uses the transports' topic, so the transports must outlive this object.
StationPublisher::~StationPublisher() {
    reports_.flushAll();
}

void StationPublisher::publish(qt::OrviWidget& control) {
    if (!control.control().initDone()) {
        return;  // not started yet: it has no station
    }
    // Insertion repeats on every publish, which is harmless in a set; stations are never taken out
    // again.
    stations_.insert(QString::fromStdString(control.control().interfaceState().StationId));
    transports_.show(stationView(control, transports_));
}

void StationPublisher::publishAll() {
    for (qt::OrviWidget* control : controls_) {
        publish(*control);
    }
}

// A report whose station is none of the started controls' (the panel's own, or one made before
// `Init`) has no station on the topic.
void StationPublisher::forward(const QString& station, const qt::ErrorReport& report) {
    hosting::ErrorRecord record;
    if (stations_.contains(station)) {
        record.station = station.toStdString();
    }
    record.number = report.number.toDouble();
    record.description = report.description.toStdString();
    record.source = report.source.toStdString();
    record.procedure = report.procedure.toStdString();
    record.text = report.reportText.toStdString();
    // The time is that of forwarding, taken here rather than from the report.
    record.time = std::chrono::system_clock::now();
    reports_.report(std::move(record));
}

}  // namespace mervane::panel
