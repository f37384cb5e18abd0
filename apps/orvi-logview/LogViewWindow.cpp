/*
 * Builds the log window and joins its parts into one path: the follower emits new lines, `append`
 * puts them in the model, the filter picks the rows, and the list view draws them. The kind boxes
 * and the text field act on the filter alone, so hidden lines stay in the model and come back when
 * shown again. A restart of the follower empties the model.
 */
#include "apps/orvi-logview/LogViewWindow.h"

#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QScrollBar>
#include <QShortcut>
#include <QVBoxLayout>

namespace mervane::logview {
namespace {

struct KindSwitch {
    LineKind kind;
    const char* caption;
};

constexpr KindSwitch KindSwitches[] = {
    {LineKind::Error, "E errors"},    {LineKind::Communication, "K communication"},
    {LineKind::Start, "S starts"},    {LineKind::Trace, "T trace"},
    {LineKind::Other, "other lines"},
};

}  // namespace

LogViewWindow::LogViewWindow(const QString& path, int pollMilliseconds, QWidget* parent)
    : QWidget(parent),
      follower_(path, pollMilliseconds),
      view_(new QListView(this)),
      textFilter_(new QLineEdit(this)),
      status_(new QLabel(this)) {
    setWindowTitle(QFileInfo(path).fileName() + QStringLiteral(" - orvi-logview"));
    shown_.setSourceModel(&lines_);
    view_->setObjectName(QStringLiteral("lines"));
    view_->setModel(&shown_);
    // Lets the view take one row's size for all of them instead of measuring up to 200,000.
    view_->setUniformItemSizes(true);
    view_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));

    auto* filters = new QHBoxLayout;
    for (const KindSwitch& kind : KindSwitches) {
        auto* box = new QCheckBox(QString::fromUtf8(kind.caption), this);
        // Checked before the connection is made: the filter starts with nothing hidden and needs
        // no call.
        box->setChecked(true);
        // The kind is captured by value, because the loop's reference is gone by the time the box
        // is toggled.
        connect(box, &QCheckBox::toggled, this,
                [this, kind = kind.kind](bool on) { shown_.setKindShown(kind, on); });
        filters->addWidget(box);
        kindSwitches_[kind.kind] = box;
    }
    textFilter_->setObjectName(QStringLiteral("textFilter"));
    textFilter_->setPlaceholderText(QStringLiteral("Filter text"));
    textFilter_->setClearButtonEnabled(true);
    connect(textFilter_, &QLineEdit::textChanged, &shown_, &LogLineFilter::setText);
    filters->addWidget(textFilter_, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(filters);
    layout->addWidget(view_, 1);
    status_->setObjectName(QStringLiteral("status"));
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(status_);
    resize(1000, 600);

    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, &QWidget::close);

    connect(&follower_, &LogFollower::appended, this, &LogViewWindow::append);
    connect(&follower_, &LogFollower::restarted, this, [this] {
        lines_.clear();
        showStatus();
    });
    // The reason is empty when the file becomes readable, which clears the old one.
    connect(&follower_, &LogFollower::readableChanged, this, [this](bool, const QString& reason) {
        unreadableReason_ = reason;
        showStatus();
    });
    // Polls at once, so the connections above must already exist or the first lines and the first
    // readable state would be lost.
    follower_.start();
    view_->scrollToBottom();
}

void LogViewWindow::append(const QStringList& lines) {
    QScrollBar* bar = view_->verticalScrollBar();
    // Asked before the lines go in, since they can move the bar's maximum. A view without enough
    // lines to scroll has both values equal and counts as at the end.
    const bool atEnd = bar->value() == bar->maximum();
    lines_.append(lines);
    if (atEnd) {
        view_->scrollToBottom();
    }
    showStatus();
}

void LogViewWindow::showStatus() {
    QString text = follower_.path();
    // Before the first look the optional is empty, which is not equal to false, so the counts are
    // shown.
    if (follower_.readable() == false) {
        text += QStringLiteral(": cannot be read (%1); waiting for it").arg(unreadableReason_);
    } else {
        text += QStringLiteral(": %1 lines, %2 shown; Escape closes")
                    .arg(lines_.rowCount())
                    .arg(shown_.rowCount());
    }
    status_->setText(text);
}

}  // namespace mervane::logview
