#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include "ports/LogPorts.h"

namespace mervane::qt {

// The error reports of a panel, newest last, for the panel to show. It keeps the latest
// `Capacity` reports, so that a control failing on every pass does not fill the memory.
class ErrorReportList : public QObject {
    Q_OBJECT

  public:
    static constexpr int Capacity = 1000;

    using QObject::QObject;

    void add(const QString& report);
    const QStringList& reports() const { return reports_; }

  signals:
    void added(const QString& report);

  private:
    QStringList reports_;
};

// The panel's error-message component: each report goes to the panel's list and to stderr.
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
