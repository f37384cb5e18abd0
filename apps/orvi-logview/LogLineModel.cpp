/*
 * Stores log lines with their kinds for a view, and filters them by kind and text. `append` works
 * out a line's kind once; `data` derives the colours and font from it and hands it out under
 * KindRole, where the filter reads it. Changes to the rows stand between begin and end calls,
 * which attached proxies and views need to keep their row numbers right.
 */
#include "apps/orvi-logview/LogLineModel.h"

#include <QBrush>
#include <QColor>
#include <QFont>

namespace mervane::logview {
namespace {

unsigned bitOf(LineKind kind) {
    // One bit per kind lets a single unsigned hold a set of them: Error has the value 3, so its
    // bit is 8.
    return 1u << static_cast<unsigned>(kind);
}

QColor foregroundOf(LineKind kind) {
    switch (kind) {
        case LineKind::Error:
            return QColor(0x9C, 0x00, 0x06);
        case LineKind::Start:
            return QColor(0x00, 0x61, 0x00);
        case LineKind::Communication:
            return QColor(0x1F, 0x4E, 0x9A);
        case LineKind::Trace:
            return QColor(0x50, 0x50, 0x50);
        case LineKind::Other:
            break;
    }
    return QColor(Qt::black);
}

}  // namespace

LineKind kindOf(const QString& line) {
    // The first field must be exactly one character: "E; x" is an error line, but in "EE; x" the
    // separator comes one place late and the line is Other. The size check also covers the access
    // to the first character.
    if (line.size() < 3 || line.mid(1, 2) != QStringLiteral("; ")) {
        return LineKind::Other;
    }
    switch (line.at(0).toUpper().unicode()) {
        case 'T':
            return LineKind::Trace;
        case 'S':
            return LineKind::Start;
        case 'K':
            return LineKind::Communication;
        case 'E':
            return LineKind::Error;
        default:
            return LineKind::Other;
    }
}

int LogLineModel::rowCount(const QModelIndex& parent) const {
    // A flat list has rows only under the invalid root index; the rows themselves have no
    // children.
    return parent.isValid() ? 0 : static_cast<int>(lines_.size());
}

QVariant LogLineModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const Line& line = lines_[static_cast<std::size_t>(index.row())];
    switch (role) {
        case Qt::DisplayRole:
            return line.text;
        case KindRole:
            return static_cast<int>(line.kind);
        case Qt::ForegroundRole:
            return QBrush(foregroundOf(line.kind));
        case Qt::BackgroundRole:
            // An empty variant leaves the background to the view.
            return line.kind == LineKind::Error ? QVariant(QBrush(QColor(0xFF, 0xC7, 0xCE)))
                                                : QVariant();
        case Qt::FontRole:
            if (line.kind == LineKind::Error) {
                QFont bold;
                bold.setBold(true);
                return bold;
            }
            return {};
        default:
            return {};
    }
}

void LogLineModel::append(const QStringList& lines) {
    if (lines.isEmpty()) {
        return;
    }
    // With 199,990 lines held and 30 new ones the overflow is 20, so the 20 oldest go.
    const auto overflow = static_cast<int>(lines_.size()) + lines.size() - Capacity;
    if (overflow > 0) {
        const int dropped = std::min(static_cast<int>(lines_.size()), static_cast<int>(overflow));
        beginRemoveRows({}, 0, dropped - 1);
        lines_.erase(lines_.begin(), lines_.begin() + dropped);
        endRemoveRows();
    }
    // Of a batch of 200,050 lines the first 50 are skipped, since they would be dropped anyway.
    const qsizetype first = std::max<qsizetype>(0, lines.size() - Capacity);
    const int row = rowCount();
    // The last row is inclusive: three lines added at row 10 take rows 10 to 12.
    beginInsertRows({}, row, row + static_cast<int>(lines.size() - first) - 1);
    for (qsizetype i = first; i < lines.size(); ++i) {
        lines_.push_back(Line{lines[i], kindOf(lines[i])});
    }
    endInsertRows();
}

void LogLineModel::clear() {
    beginResetModel();
    lines_.clear();
    endResetModel();
}

void LogLineFilter::setKindShown(LineKind kind, bool shown) {
    // A set bit hides its kind, so the initial 0 shows every kind. The proxy remembers which rows
    // it accepted and must be told to test them again.
    hiddenKinds_ = shown ? hiddenKinds_ & ~bitOf(kind) : hiddenKinds_ | bitOf(kind);
    invalidateFilter();
}

void LogLineFilter::setText(const QString& text) {
    text_ = text;
    invalidateFilter();
}

// The kind is tested first, which spares the lines of hidden kinds the text search.
bool LogLineFilter::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
    const QModelIndex index = sourceModel()->index(sourceRow, 0, sourceParent);
    const auto kind = static_cast<LineKind>(index.data(LogLineModel::KindRole).toInt());
    if ((hiddenKinds_ & bitOf(kind)) != 0) {
        return false;
    }
    return text_.isEmpty() ||
           index.data(Qt::DisplayRole).toString().contains(text_, Qt::CaseInsensitive);
}

}  // namespace mervane::logview
