#pragma once

#include <QAbstractTableModel>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <ostream>
#include <vector>

#include "ports/LogPorts.h"

namespace mervane::qt {

// One error report as the panel shows it: the failure, the control that made it and its
// failing procedure, read from the report text "###U:<U>### ###B:..### ###F:..###<procedure>".
struct ErrorReport {
    QDateTime time;
    QString number;  // the number as the control writes a double: whole numbers in full
    QString source;
    QString description;
    QString reportText;
    QString origin;     // the U value, "Data Interface - Orvi <machine number>" for a control
    QString procedure;  // the failing procedure, such as Orvi.Timer_Timer.StatusAuswerten

    // The report as one line: "hh:mm:ss error <number> (<source>) <description> <report text>".
    QString line() const;
};

// The error reports of a panel as a table, newest first. Identical reports (same number,
// source, description and report text) fold into one row with their count, their first and
// their last time; a report that comes again moves its row to the top. The table keeps the
// latest `Capacity` rows, so that a control failing on every pass does not fill the memory.
// It counts each station's reports since the last clear.
class ErrorReportList : public QAbstractTableModel {
    Q_OBJECT

  public:
    static constexpr int Capacity = 1000;
    enum Column { Time, Count, Station, Number, Description, Procedure, ColumnCount };
    // The station of a row, for filtering.
    static constexpr int StationRole = Qt::UserRole + 1;

    explicit ErrorReportList(QObject* parent = nullptr);

    // Names the station of each machine number, for the reports of its control; a report of an
    // origin without a known number shows its origin.
    void setStations(std::map<int, QString> stations) { stations_ = std::move(stations); }
    // Each report that opens a new row is also written to `out` as its line; nothing: not.
    void mirrorTo(std::ostream* out) { mirror_ = out; }

    void add(ErrorReport report);
    // Drops every row and every station's count.
    void clear();

    // How many reports the station has made since the last clear (repeats included).
    int countOf(const QString& station) const { return counts_.value(station); }
    // The row's report (its last time) and its count.
    const ErrorReport& report(int row) const {
        return rows_.at(static_cast<std::size_t>(row)).report;
    }
    int count(int row) const { return rows_.at(static_cast<std::size_t>(row)).count; }
    QString stationOf(const ErrorReport& report) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The texts of the column headers; the panel gives them in its language.
    void setHeaders(QStringList headers);

  signals:
    // A report was added (folded or not) for `station`: `report` as its row now shows it.
    void added(const QString& station, const mervane::qt::ErrorReport& report);
    void cleared();

  private:
    struct Row {
        ErrorReport report;
        QDateTime first;
        int count = 1;
        QString station;
        QString key;  // what identical reports share
    };
    static QString keyOf(const ErrorReport& report);

    std::vector<Row> rows_;  // newest first
    std::map<int, QString> stations_;
    QHash<QString, int> counts_;
    QStringList headers_;
    std::ostream* mirror_ = nullptr;
};

// The report that a control's call of the error component makes, at the current time.
ErrorReport errorReport(double number, const std::string& description, const std::string& source,
                        const std::string& reportText);

// The panel's error-message component: each report goes to the panel's table.
class PanelErrorComponent final : public ErrorComponent {
  public:
    explicit PanelErrorComponent(ErrorReportList& list) : list_(list) {}

    void ErrMessage(double& number, std::string& description, std::string& source,
                    const std::string& reportText, bool firstReport) override;

  private:
    ErrorReportList& list_;
};

// Makes `list` receive the error reports of every control of the process.
void installPanelErrorComponent(ErrorReportList& list);

}  // namespace mervane::qt
