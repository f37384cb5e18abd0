#pragma once

#include <QObject>
#include <QSet>
#include <QTimer>
#include <vector>

#include "apps/orvi-panel/DisplayChanges.h"
#include "hosting/reports/FoldingSink.h"
#include "hosting/transports/PlantTransports.h"
#include "qt/ErrorReportList.h"
#include "qt/OrviWidget.h"

namespace mervane::panel {

// The view of a started control on the panel, with the links of the transports for its station.
hosting::StationView stationView(qt::OrviWidget& control, hosting::PlantTransports& transports);

// Hands the panel to dashboards through the transports: each started control's view whenever it
// changed (once per refresh), and again every second, since a link can go down while the control
// keeps what it shows (the transports publish only what changed); and every error report of the
// panel's list, folded, the held ones passed on by the same timer.
class StationPublisher : public QObject {
    Q_OBJECT

  public:
    static constexpr int LinkCheckMilliseconds = 1000;

    StationPublisher(std::vector<qt::OrviWidget*> controls, hosting::PlantTransports& transports,
                     qt::ErrorReportList& reports, QObject* parent = nullptr);
    // Passes on the reports still held.
    ~StationPublisher() override;

  private:
    void publish(qt::OrviWidget& control);
    void publishAll();
    void forward(const QString& station, const qt::ErrorReport& report);

    std::vector<qt::OrviWidget*> controls_;
    hosting::PlantTransports& transports_;
    hosting::FoldingSink reports_;
    QSet<QString> stations_;
    DisplayChanges changes_;
    QTimer linkCheck_;
};

}  // namespace mervane::panel
