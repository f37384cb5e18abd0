// orvi-logview: shows a control's log file and follows it while the control writes to it.
//
//   orvi-logview FILE [--snapshot FILE.png]
//
// The command line is read before the window system is reached, so that --help, --version and
// a refused argument need no display.

#include <QApplication>
#include <iostream>

#include "apps/orvi-logview/LogViewWindow.h"
#include "commandline/CommandLine.h"

int main(int argc, char* argv[]) {
    CLI::App app{"Log viewer: the lines of a log file by kind, following the file as it grows.",
                 "orvi-logview"};
    std::string file;
    std::string snapshot;
    app.add_option("FILE", file, "The log file")->type_name("")->required();
    app.add_option("--snapshot", snapshot, "Write a picture of the window and quit")
        ->type_name("FILE.png");
    if (const auto status = mervane::commandline::parse(app, argc, argv, std::cout, std::cerr)) {
        return *status;
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("orvi-logview"));
    mervane::logview::LogViewWindow window(QString::fromStdString(file));
    window.show();
    if (!snapshot.empty()) {
        QApplication::processEvents();
        if (!window.grab().save(QString::fromStdString(snapshot))) {
            std::cerr << "orvi-logview: cannot write " << snapshot << std::endl;
            return 1;
        }
        return 0;
    }
    return QApplication::exec();
}
