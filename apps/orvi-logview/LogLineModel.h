#pragma once

#include <QAbstractListModel>
#include <QSortFilterProxyModel>
#include <QString>
#include <QStringList>
#include <deque>

namespace mervane::logview {

// The kinds of the control's log lines, told by the line's first field.
enum class LineKind { Trace, Start, Communication, Error, Other };

// "T", "S", "K", "E" (either case) before the first "; "; anything else is another kind.
LineKind kindOf(const QString& line);

// The lines of one log, oldest first, each with its kind and the colours of its kind; error
// lines stand out. It keeps at most `Capacity` lines, dropping the oldest.
class LogLineModel : public QAbstractListModel {
    Q_OBJECT

  public:
    static constexpr int Capacity = 200000;
    static constexpr int KindRole = Qt::UserRole + 1;

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    void append(const QStringList& lines);
    void clear();

  private:
    struct Line {
        QString text;
        LineKind kind;
    };
    std::deque<Line> lines_;
};

// The lines of the kinds shown that hold the filter text (letter case ignored).
class LogLineFilter : public QSortFilterProxyModel {
    Q_OBJECT

  public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

    void setKindShown(LineKind kind, bool shown);
    void setText(const QString& text);

  protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

  private:
    unsigned hiddenKinds_ = 0;
    QString text_;
};

}  // namespace mervane::logview
