#pragma once

#include <QObject>
#include <QSet>
#include <QTimer>
#include <vector>

#include "apps/orvi-panel/DisplayChanges.h"
#include "apps/orvi-panel/PanelTransports.h"
#include "qt/ErrorReportList.h"
#include "qt/OrviWidget.h"

namespace mervane::panel {

// What a control shows, as the `Panel` topic carries it, with the links of the transports.
mqtt::StationDisplay stationDisplay(qt::OrviWidget& control, bool serverLink, bool plcLink);

// Hands the panel to dashboards over the MQTT session: each started control's display whenever
// it changed (once per refresh), and the links of the transports, looked at every second, since a
// link can go down while the control keeps what it shows (the session publishes only what changed);
// and every error report of the panel's list.
class StationPublisher : public QObject {
    Q_OBJECT

  public:
    static constexpr int LinkCheckMilliseconds = 1000;

    StationPublisher(std::vector<qt::OrviWidget*> controls, PanelTransports& transports,
                     qt::ErrorReportList& reports, QObject* parent = nullptr);

  private:
    void publish(qt::OrviWidget& control);
    void publishAll();
    void forward(const QString& station, const qt::ErrorReport& report);

    std::vector<qt::OrviWidget*> controls_;
    PanelTransports& transports_;
    mqtt::MqttSession& session_;
    QSet<QString> stations_;
    DisplayChanges changes_;
    QTimer linkCheck_;
};

}  // namespace mervane::panel
