#include "qt/ErrorReportList.h"

#include <QTime>
#include <iostream>

#include "base/Variant.h"
#include "log/ErrorReport.h"

namespace mervane::qt {

void ErrorReportList::add(const QString& report) {
    reports_.append(report);
    if (reports_.size() > Capacity) {
        reports_.removeFirst();
    }
    emit added(report);
}

// One line: time, number, source, description and the report text naming the control and its
// failing procedure. The number is written as the control writes a double as text, so that a
// whole number of up to 15 digits shows in full.
void PanelErrorComponent::ErrMessage(double& number, std::string& description, std::string& source,
                                     const std::string& reportText, bool) {
    const QString line =
        QStringLiteral("%1 error %2 (%3) %4 %5")
            .arg(QTime::currentTime().toString(QStringLiteral("hh:mm:ss")))
            .arg(QString::fromStdString(Variant(number).toString()))
            .arg(QString::fromStdString(source), QString::fromStdString(description),
                 QString::fromStdString(reportText));
    std::cerr << line.toStdString() << std::endl;
    list_.add(line);
}

void installPanelErrorComponent(ErrorReportList& list) {
    ErrorReporting::process().install(
        [&list] { return std::make_unique<PanelErrorComponent>(list); });
}

}  // namespace mervane::qt
