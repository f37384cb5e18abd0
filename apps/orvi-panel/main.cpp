// orvi-panel: an operator panel with one Orvi control per machine of a plant file, on the
// plant's communication server (MQTT, or the built-in simulation) and PLC (Modbus TCP, or the
// built-in simulation).
//
//   orvi-panel [--plant FILE] [--texts FILE] [--seconds N] [--snapshot FILE.png]
//
// `--panel FILE` is another name of `--plant FILE`; `--texts` stands for the plant's `texts`.
// A plant file that the plant library refuses ends the program with status 2 and its message;
// its warnings are printed. Without a display it runs offscreen and prints every change of a
// control's lamp and lines, and every new error report. SIGINT and SIGTERM end it as closing
// its window does (status 0); a second signal ends it at once with status 1.

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>
#include <iostream>
#include <optional>

#include "apps/orvi-panel/Panel.h"
#include "apps/orvi-panel/PanelSettings.h"
#include "apps/orvi-panel/RunLength.h"
#include "apps/orvi-panel/StopSignals.h"
#include "base/Failure.h"
#include "commandline/CommandLine.h"
#include "plant/PlantError.h"

namespace {

constexpr int SnapshotEveryMilliseconds = 2000;
constexpr int BadInput = 2;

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

// What is wrong with a file given on the command line, or nothing: it must be a readable file.
std::optional<std::string> unreadableFile(const QString& what, const QString& path) {
    const QFileInfo file(path);
    if (!file.exists()) {
        return what.toStdString() + " " + path.toStdString() + " does not exist";
    }
    if (file.isDir()) {
        return what.toStdString() + " " + path.toStdString() + " is a folder, not a file";
    }
    if (!file.isReadable()) {
        return what.toStdString() + " " + path.toStdString() + " cannot be read";
    }
    return std::nullopt;
}

// What is wrong with the place of the snapshot, or nothing: its folder must exist and the
// picture must not be a folder.
std::optional<std::string> unwritableSnapshot(const QString& path) {
    const QFileInfo file(path);
    if (file.isDir()) {
        return "the snapshot " + path.toStdString() + " is a folder, not a file";
    }
    if (!file.absoluteDir().exists()) {
        return "the folder of the snapshot " + path.toStdString() + " does not exist";
    }
    return std::nullopt;
}

// A file the program ships: beside the program in the build tree, else in the data folder of
// the prefix it is installed in (../share/mervane).
QString shippedFile(const QString& name) {
    const QDir here(QCoreApplication::applicationDirPath());
    if (QFileInfo::exists(here.filePath(name))) {
        return here.filePath(name);
    }
    return here.filePath(QStringLiteral("../share/mervane/") + name);
}

}  // namespace

int main(int argc, char* argv[]) {
    CLI::App app{"Operator panel: one Orvi control per machine of a plant, on its server and PLC.",
                 "orvi-panel"};
    std::string plantFile;
    std::string textsFile;
    std::optional<std::string> seconds;
    std::string snapshotFile;
    app.add_option("--plant,--panel", plantFile,
                   "Plant file: the machines of the panel (--panel is another name; default: the "
                   "shipped panel.json)")
        ->type_name("FILE");
    app.add_option("--texts", textsFile,
                   "Texts file (instead of the plant's \"texts\"; else the shipped one)")
        ->type_name("FILE");
    app.add_option("--seconds", seconds, "End the run after N seconds")->type_name("N");
    app.add_option("--snapshot", snapshotFile,
                   "Write a picture of the screen every few seconds and at the end")
        ->type_name("FILE.png");
    std::optional<int> runLength;
    const auto checkValues = [&] {
        if (seconds) {
            runLength = mervane::panel::runMilliseconds(QString::fromStdString(*seconds));
            if (!runLength) {
                throw mervane::commandline::UsageError(
                    "--seconds needs a whole number from 1 to " +
                    std::to_string(mervane::panel::LongestRunSeconds));
            }
        }
    };
    if (const auto status =
            mervane::commandline::parse(app, argc, argv, std::cout, std::cerr, checkValues)) {
        return *status;
    }

    runOffscreenWithoutDisplay();
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Mervane"));
    QApplication::setApplicationName(QStringLiteral("orvi-panel"));

    const QString plantPath = plantFile.empty() ? shippedFile(QStringLiteral("panel.json"))
                                                : QString::fromStdString(plantFile);
    const QString snapshot = QString::fromStdString(snapshotFile);
    for (const std::optional<std::string>& wrong :
         {unreadableFile(QStringLiteral("the plant file"), plantPath),
          snapshot.isEmpty() ? std::nullopt : unwritableSnapshot(snapshot)}) {
        if (wrong) {
            std::cerr << "orvi-panel: " << *wrong << std::endl;
            return BadInput;
        }
    }
    mervane::plant::Plant plant;
    try {
        plant = mervane::plant::loadPlant(plantPath.toStdString());
    } catch (const mervane::plant::PlantError& error) {
        std::cerr << "orvi-panel: " << error.what() << std::endl;
        return BadInput;
    }
    for (const std::string& warning : plant.warnings) {
        std::cerr << "orvi-panel: warning: " << warning << std::endl;
    }
    const QString texts = !textsFile.empty() ? QString::fromStdString(textsFile)
                          : plant.texts      ? QString::fromStdString(*plant.texts)
                                             : shippedFile(QStringLiteral("texts.tsv"));
    if (const auto wrong = unreadableFile(QStringLiteral("the texts file"), texts)) {
        std::cerr << "orvi-panel: " << *wrong << std::endl;
        return BadInput;
    }

    const QString libraryFolder =
        QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    // A settings file that is there but cannot be read would leave the controls on the
    // library's defaults without a word.
    const QString settings = mervane::panel::settingsFileIn(libraryFolder);
    if (const auto wrong = QFileInfo::exists(settings)
                               ? unreadableFile(QStringLiteral("the settings file"), settings)
                               : std::nullopt) {
        std::cerr << "orvi-panel: " << *wrong << std::endl;
        return BadInput;
    }
    if (!mervane::panel::writeSettingsWhenMissing(libraryFolder)) {
        std::cerr << "orvi-panel: cannot write the settings file "
                  << mervane::panel::settingsFileIn(libraryFolder).toStdString() << std::endl;
    }
    std::cerr << "orvi-panel: settings file "
              << mervane::panel::settingsFileIn(libraryFolder).toStdString() << ", log files in "
              << mervane::panel::logFolderIn(libraryFolder).toStdString() << std::endl;

    const bool offscreen = QGuiApplication::platformName() == QStringLiteral("offscreen");
    std::unique_ptr<mervane::panel::Panel> panel;
    try {
        mervane::panel::PanelOptions options;
        options.textsFile = texts;
        options.libraryFolder = libraryFolder;
        options.changes = offscreen ? &std::cout : nullptr;
        options.reportsMirror = offscreen ? &std::cerr : nullptr;
        panel = std::make_unique<mervane::panel::Panel>(std::move(plant), options);
    } catch (const mervane::Failure& failure) {
        std::cerr << "orvi-panel: " << failure.description() << std::endl;
        return BadInput;
    } catch (const mervane::hosting::UnsupportedTransport& refused) {
        std::cerr << "orvi-panel: " << refused.what() << std::endl;
        return BadInput;
    } catch (const std::runtime_error& error) {
        // A transport that cannot be set up at all (no Modbus context, say).
        std::cerr << "orvi-panel: cannot start: " << error.what() << std::endl;
        return EXIT_FAILURE;
    }
    panel->window().show();
    panel->start();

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
    const mervane::panel::StopSignals stopSignals;
    const int status = QApplication::exec();
    panel.reset();
    return status;
}
