// orvi-logview: shows a control's log file and follows it while the control writes to it.
//
//   orvi-logview FILE

#include <QApplication>
#include <QCommandLineParser>
#include <iostream>

#include "apps/orvi-logview/LogViewWindow.h"

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("orvi-logview"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Log viewer: the lines of a log file by kind, following the file as it grows"));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("The log file"));
    const QCommandLineOption snapshotOption(
        QStringLiteral("snapshot"), QStringLiteral("Write a picture of the window and quit"),
        QStringLiteral("FILE.png"));
    parser.addOption(snapshotOption);
    parser.process(application);
    if (parser.positionalArguments().size() != 1) {
        std::cerr << "orvi-logview: give one log file" << std::endl;
        return 2;
    }
    mervane::logview::LogViewWindow window(parser.positionalArguments().front());
    window.show();
    if (parser.isSet(snapshotOption)) {
        QApplication::processEvents();
        if (!window.grab().save(parser.value(snapshotOption))) {
            std::cerr << "orvi-logview: cannot write " << parser.value(snapshotOption).toStdString()
                      << std::endl;
            return 1;
        }
        return 0;
    }
    return QApplication::exec();
}
