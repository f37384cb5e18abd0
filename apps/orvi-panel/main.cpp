// orvi-panel: an operator panel with one Orvi control per machine, on the built-in simulated
// communication server and PLC.
//
//   orvi-panel [--panel FILE] [--texts FILE] [--seconds N] [--snapshot FILE.png]
//
// Without a display it runs offscreen and prints every change of a control's lamp and lines.

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QStandardPaths>
#include <QTimer>
#include <iostream>
#include <optional>

#include "apps/orvi-panel/Panel.h"
#include "apps/orvi-panel/PanelSettings.h"
#include "apps/orvi-panel/RunLength.h"
#include "base/Failure.h"

namespace {

constexpr int SnapshotEveryMilliseconds = 2000;

void runOffscreenWithoutDisplay() {
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
}

void saveSnapshot(QWidget& window, const QString& file) {
    if (!window.grab().save(file)) {
        std::cerr << "orvi-panel: cannot write the snapshot " << file.toStdString() << std::endl;
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    runOffscreenWithoutDisplay();
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Mervane"));
    QApplication::setApplicationName(QStringLiteral("orvi-panel"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Operator panel: one Orvi control per machine on a simulated server and PLC"));
    parser.addHelpOption();
    const QDir here(QCoreApplication::applicationDirPath());
    const QCommandLineOption panelOption(QStringLiteral("panel"), QStringLiteral("Panel file"),
                                         QStringLiteral("FILE"),
                                         here.filePath(QStringLiteral("panel.json")));
    const QCommandLineOption textsOption(QStringLiteral("texts"), QStringLiteral("Texts file"),
                                         QStringLiteral("FILE"),
                                         here.filePath(QStringLiteral("texts.tsv")));
    const QCommandLineOption secondsOption(QStringLiteral("seconds"),
                                           QStringLiteral("End the run after N seconds"),
                                           QStringLiteral("N"));
    const QCommandLineOption snapshotOption(
        QStringLiteral("snapshot"),
        QStringLiteral("Write a picture of the screen every few seconds and at the end"),
        QStringLiteral("FILE.png"));
    parser.addOptions({panelOption, textsOption, secondsOption, snapshotOption});
    parser.process(application);

    std::optional<int> runLength;
    if (parser.isSet(secondsOption)) {
        runLength = mervane::panel::runMilliseconds(parser.value(secondsOption));
        if (!runLength) {
            std::cerr << "orvi-panel: --seconds needs a whole number from 1 to "
                      << mervane::panel::LongestRunSeconds << std::endl;
            return 2;
        }
    }

    const QString libraryFolder =
        QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    if (!mervane::panel::writeSettingsWhenMissing(libraryFolder)) {
        std::cerr << "orvi-panel: cannot write the settings file in " << libraryFolder.toStdString()
                  << std::endl;
    }
    std::cerr << "orvi-panel: settings and log files in " << libraryFolder.toStdString()
              << std::endl;

    const bool offscreen = QGuiApplication::platformName() == QStringLiteral("offscreen");
    std::unique_ptr<mervane::panel::Panel> panel;
    try {
        mervane::panel::PanelOptions options;
        options.panelFile = parser.value(panelOption);
        options.textsFile = parser.value(textsOption);
        options.libraryFolder = libraryFolder;
        options.changes = offscreen ? &std::cout : nullptr;
        panel = std::make_unique<mervane::panel::Panel>(options);
    } catch (const mervane::Failure& failure) {
        std::cerr << "orvi-panel: " << failure.description() << std::endl;
        return 2;
    }
    panel->window().show();
    panel->start();

    const QString snapshot = parser.value(snapshotOption);
    QTimer snapshots;
    if (!snapshot.isEmpty()) {
        const auto save = [&] { saveSnapshot(panel->window(), snapshot); };
        QObject::connect(&snapshots, &QTimer::timeout, save);
        snapshots.start(SnapshotEveryMilliseconds);
        // The last picture, whether the run ends by its time or by closing the window.
        QObject::connect(&application, &QCoreApplication::aboutToQuit, save);
    }
    if (runLength) {
        QTimer::singleShot(*runLength, &application, &QCoreApplication::quit);
    }
    const int status = QApplication::exec();
    panel.reset();
    return status;
}
