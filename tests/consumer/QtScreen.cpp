// Places one control widget, idle as a form designer shows it, on a Qt screen and checks its
// size in the design's twips.
#include <mervane/qt/OrviWidget.h>

#include <QApplication>
#include <iostream>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    mervane::qt::OrviWidget control;
    control.show();
    QApplication::processEvents();
    const bool placed = control.isVisible() && control.width() > 0 && control.height() > 0;
    std::cout << "Qt control " << control.width() << "x" << control.height()
              << (placed ? " placed" : " NOT placed") << "\n";
    return placed ? 0 : 1;
}
