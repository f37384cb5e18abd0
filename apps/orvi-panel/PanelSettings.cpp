#include "apps/orvi-panel/PanelSettings.h"

#include <QDir>
#include <QFile>

namespace mervane::panel {

bool writeSettingsWhenMissing(const QString& folder) {
    QFile file(QDir(folder).filePath(QStringLiteral("Mervane.ini")));
    if (file.exists()) {
        return true;
    }
    if (!QDir().mkpath(folder) || !file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        return false;
    }
    return file.write(
               "[General]\n"
               "TimerNewConnection=5\n"
               "TimerTestConnection=5\n"
               "TimerTimeOut=3\n") > 0;
}

}  // namespace mervane::panel
