#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QWidget>
#include <map>

#include "apps/orvi-logview/LogFollower.h"
#include "apps/orvi-logview/LogLineModel.h"

namespace mervane::logview {

// The viewer's window: the lines of one log file, coloured by kind, following the file while it
// grows and starting over when it is reduced or rewritten. A switch per kind and a text field
// filter the lines; Escape closes the window. While the last line is in view, new lines keep
// the view at the end.
class LogViewWindow : public QWidget {
    Q_OBJECT

  public:
    explicit LogViewWindow(const QString& path, int pollMilliseconds = 250,
                           QWidget* parent = nullptr);

    LogFollower& follower() { return follower_; }
    LogLineModel& lines() { return lines_; }
    LogLineFilter& shown() { return shown_; }
    QListView& view() { return *view_; }
    QCheckBox& kindSwitch(LineKind kind) { return *kindSwitches_.at(kind); }
    QLineEdit& textFilter() { return *textFilter_; }
    QLabel& status() { return *status_; }

  private:
    void append(const QStringList& lines);
    void showStatus();

    LogFollower follower_;
    LogLineModel lines_;
    LogLineFilter shown_;
    QListView* view_;
    std::map<LineKind, QCheckBox*> kindSwitches_;
    QLineEdit* textFilter_;
    QLabel* status_;
    QString unreadableReason_;
};

}  // namespace mervane::logview
