#include "qt/QuitNotice.h"

#include <QCoreApplication>
#include <QEvent>

namespace mervane::qt {

QuitNotice::QuitNotice() {
    if (QCoreApplication* application = QCoreApplication::instance()) {
        application->installEventFilter(this);
    }
}

// The event goes on to the application, which quits as usual.
bool QuitNotice::eventFilter(QObject*, QEvent* event) {
    if (event->type() == QEvent::Quit) {
        asked_ = true;
    }
    return false;
}

}  // namespace mervane::qt
