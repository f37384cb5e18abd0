/*
 * Provides the panel's settings file: copies the shipped default into the library folder when none
 * is there, sets the panel's own retry times in it, and finds the log folder through it.
 */
#include "apps/orvi-panel/PanelSettings.h"

#include <QDir>
#include <QFile>

#include "settings/Settings.h"

namespace mervane::panel {
namespace {

constexpr const char* Section = "General";
constexpr std::int16_t PanelRetrySeconds = 5;

}  // namespace

QString settingsFileIn(const QString& folder) {
    return QDir(folder).filePath(QStringLiteral("Mervane.ini"));
}

bool writeSettingsWhenMissing(const QString& folder) {
    const QString path = settingsFileIn(folder);
    QFile file(path);
    if (file.exists()) {
        return true;
    }
    QFile shipped(QStringLiteral(":/shipped/Mervane.ini"));
    // The order matters: opening a file for writing does not create its folder. A write of 0 bytes
    // counts as failure too.
    if (!QDir().mkpath(folder) || !shipped.open(QIODevice::ReadOnly) ||
        !file.open(QIODevice::WriteOnly) || file.write(shipped.readAll()) <= 0 || !file.flush()) {
        return false;
    }
    // Closed first, because SaveIni works on the same file by its path.
    file.close();
    // Through the control's own settings rules, so that the comments stay as they are.
    for (const char* key : {"TimerNewConnection", "TimerTestConnection"}) {
        SaveIni(Int16(PanelRetrySeconds), Section, key, path.toStdString());
    }
    return true;
}

QString logFolderIn(const QString& folder) {
    const std::string set =
        LoadIniString(Section, "LogfilePath", settingsFileIn(folder).toStdString());
    return set.empty() ? folder : QString::fromStdString(set);
}

}  // namespace mervane::panel
