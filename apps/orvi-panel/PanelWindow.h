#pragma once

#include <QHash>
#include <QLabel>
#include <QScrollArea>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QToolButton>
#include <QWidget>
#include <vector>

#include "plant/Plant.h"
#include "qt/ErrorReportList.h"
#include "qt/OrviWidget.h"

namespace mervane::panel {

// The panel screen: the language switch; one row per machine of the plant, each a control
// and the count of its reports since the last clear, in a list that scrolls; the pane of the
// simulated world (when anything is simulated); and the table of error reports, whose rows a click
// on a machine's count narrows to that machine. The three parts share the window's height, which
// never grows past the screen. Every label follows the panel's language.
class PanelWindow : public QWidget {
    Q_OBJECT

  public:
    // `simulation` becomes part of the window; null: nothing is simulated, there is no such pane.
    PanelWindow(const std::vector<plant::Machine>& machines, qt::OrviEnvironment& environment,
                qt::ErrorReportList& reports, QWidget* simulation, QWidget* parent = nullptr);

    const std::vector<qt::OrviWidget*>& controls() const { return controls_; }
    // The button with the count of the machine's reports, by the machine's place in the file.
    QToolButton& reportCount(std::size_t machine) { return *counts_.at(machine).button; }
    QTableView& reportTable() { return *table_; }
    QScrollArea& machineList() { return *machines_; }
    // The station whose reports the table shows; empty: every station's.
    const QString& shownStation() const { return shownStation_; }
    void showReportsOf(const QString& station);

  private:
    struct Count {
        QString station;
        QToolButton* button;
    };

    QWidget* machineRows(const std::vector<plant::Machine>& machines,
                         qt::OrviEnvironment& environment);
    QWidget* reportPart(qt::PanelLanguage& language);
    void showCount(const Count& count);
    void showShownStation();

    qt::ErrorReportList& reports_;
    const qt::PanelLanguage& language_;
    std::vector<qt::OrviWidget*> controls_;
    std::vector<Count> counts_;
    QHash<QString, std::vector<std::size_t>> countsOfStation_;
    QScrollArea* machines_ = nullptr;
    QTableView* table_ = nullptr;
    QSortFilterProxyModel shown_;
    QLabel* shownLabel_ = nullptr;
    QString shownStation_;
};

}  // namespace mervane::panel
