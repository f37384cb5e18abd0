/*
 * Keeps a table model of error reports, newest first, and feeds it from the process's error
 * component. ErrMessage turns its arguments into an ErrorReport, and add either folds it into the
 * row with the same key or opens a new row at the top. Row changes are bracketed by the model's
 * begin and end calls, which attached views need to stay in step with rows_. counts_ is kept apart
 * from the rows, so a station's count outlives rows dropped for capacity.
 */
#include "qt/ErrorReportList.h"

#include <QRegularExpression>
#include <algorithm>

#include "base/Variant.h"
#include "log/ErrorReport.h"

namespace mervane::qt {
namespace {

constexpr const char* TimeFormat = "hh:mm:ss";

// The U value and the procedure name of a report text; the whole text as the procedure when it
// is not in the report form.
std::pair<QString, QString> originAndProcedure(const QString& text) {
    // Compiled once and reused. The dot does not match a line break, so a text broken inside the U
    // value or the procedure is not in the form and comes back whole as the procedure.
    static const QRegularExpression form(
        QStringLiteral("^###U:(.*)### ###B:(?:true|false)### ###F:-?\\d+###(.*)$"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch()) {
        return {QString(), text};
    }
    return {match.captured(1), match.captured(2)};
}

}  // namespace

QString ErrorReport::line() const {
    return QStringLiteral("%1 error %2 (%3) %4 %5")
        .arg(time.toString(QString::fromLatin1(TimeFormat)), number, source, description,
             reportText);
}

ErrorReport errorReport(double number, const std::string& description, const std::string& source,
                        const std::string& reportText) {
    // The values follow the member order of ErrorReport. The two empty ones, origin and procedure,
    // are filled below from the stored report text.
    ErrorReport report{QDateTime::currentDateTime(),
                       QString::fromStdString(Variant(number).toString()),
                       QString::fromStdString(source),
                       QString::fromStdString(description),
                       QString::fromStdString(reportText),
                       {},
                       {}};
    std::tie(report.origin, report.procedure) = originAndProcedure(report.reportText);
    return report;
}

ErrorReportList::ErrorReportList(QObject* parent)
    : QAbstractTableModel(parent), headers_{QStringLiteral("Time"),
                                            QStringLiteral("Count"),
                                            QStringLiteral("Station"),
                                            QStringLiteral("Number"),
                                            QStringLiteral("Description"),
                                            QStringLiteral("Procedure")} {}

QString ErrorReportList::stationOf(const ErrorReport& report) const {
    static const QRegularExpression control(QStringLiteral("^Data Interface - Orvi (-?\\d+)$"));
    const QRegularExpressionMatch match = control.match(report.origin);
    if (match.hasMatch()) {
        // For "Data Interface - Orvi 3" this looks up 3; a number without a station falls through
        // to the origin itself.
        const auto station = stations_.find(match.captured(1).toInt());
        if (station != stations_.end()) {
            return station->second;
        }
    }
    return report.origin;
}

QString ErrorReportList::keyOf(const ErrorReport& report) {
    // The time is left out, or no report would ever fold. The line breaks keep neighbouring fields
    // apart, so "1" with "2x" differs from "12" with "x".
    return report.number + QLatin1Char('\n') + report.source + QLatin1Char('\n') +
           report.description + QLatin1Char('\n') + report.reportText;
}

void ErrorReportList::add(ErrorReport report) {
    const QString key = keyOf(report);
    const QString station = stationOf(report);
    ++counts_[station];
    const auto same =
        std::find_if(rows_.begin(), rows_.end(), [&](const Row& row) { return row.key == key; });
    if (same != rows_.end()) {
        const int row = static_cast<int>(same - rows_.begin());
        // Only the latest time changes; the row's first time stays for the tooltip.
        same->report.time = report.time;
        ++same->count;
        // Qt refuses to move a row onto itself, so a row already at the top skips the move.
        if (row > 0) {
            beginMoveRows({}, row, row, {}, 0);
            // Brings the repeated row to the front and keeps the order of the rest: A B C with C
            // repeated becomes C A B. After this, same no longer points at the repeated row.
            std::rotate(rows_.begin(), same, same + 1);
            endMoveRows();
        }
        emit dataChanged(index(0, 0), index(0, ColumnCount - 1));
    } else {
        if (mirror_ != nullptr) {
            *mirror_ << report.line().toStdString() << std::endl;
        }
        // Makes room before inserting: at 1000 rows the oldest, row 999, goes, and the insertion
        // brings the table back to 1000.
        if (rows_.size() >= Capacity) {
            beginRemoveRows({}, Capacity - 1, static_cast<int>(rows_.size()) - 1);
            rows_.resize(Capacity - 1);
            endRemoveRows();
        }
        beginInsertRows({}, 0, 0);
        // Copied before the report is moved from, because the Row's members are initialised left
        // to right.
        const QDateTime first = report.time;
        rows_.insert(rows_.begin(), Row{std::move(report), first, 1, station, key});
        endInsertRows();
    }
    // Both branches leave the report's row at the front.
    emit added(station, rows_.front().report);
}

void ErrorReportList::clear() {
    beginResetModel();
    rows_.clear();
    counts_.clear();
    endResetModel();
    emit cleared();
}

int ErrorReportList::rowCount(const QModelIndex& parent) const {
    // A table's cells have no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ErrorReportList::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ErrorReportList::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const Row& row = rows_[static_cast<std::size_t>(index.row())];
    const ErrorReport& report = row.report;
    // The station and the tooltip are the same for every column of a row, so they are answered
    // before the column is looked at.
    if (role == StationRole) {
        return row.station;
    }
    if (role == Qt::ToolTipRole) {
        QString tip = report.line();
        if (row.count > 1) {
            tip += QStringLiteral("\n%1 times, first at %2")
                       .arg(row.count)
                       .arg(row.first.toString(QString::fromLatin1(TimeFormat)));
        }
        return tip;
    }
    if (role == Qt::TextAlignmentRole && (index.column() == Count || index.column() == Number)) {
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    }
    if (role != Qt::DisplayRole) {
        return {};
    }
    switch (index.column()) {
        case Time:
            return report.time.toString(QString::fromLatin1(TimeFormat));
        case Count:
            return row.count;
        case Station:
            return row.station;
        case Number:
            return report.number;
        case Description:
            return report.source.isEmpty()
                       ? report.description
                       : QStringLiteral("%1 (%2)").arg(report.description, report.source);
        case Procedure:
            return report.procedure;
        default:
            return {};
    }
}

QVariant ErrorReportList::headerData(int section, Qt::Orientation orientation, int role) const {
    // A header list shorter than the columns leaves the remaining headers empty.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= headers_.size()) {
        return {};
    }
    return headers_.at(section);
}

void ErrorReportList::setHeaders(QStringList headers) {
    headers_ = std::move(headers);
    emit headerDataChanged(Qt::Horizontal, 0, ColumnCount - 1);
}

void PanelErrorComponent::ErrMessage(double& number, std::string& description, std::string& source,
                                     const std::string& reportText, bool) {
    // The caller's number, description and source are only read. The flag is ignored, since add
    // recognises repeats by their key.
    list_.add(errorReport(number, description, source, reportText));
}

void installPanelErrorComponent(ErrorReportList& list) {
    // The factory keeps a reference to the list, so the list must outlive the installed factory
    // and the components it makes.
    ErrorReporting::process().install(
        [&list] { return std::make_unique<PanelErrorComponent>(list); });
}

}  // namespace mervane::qt
