/*
 * Hands tasks to Qt's event queue; `post` never runs them itself.
 */
#include "qt/QueuedExecutor.h"

#include <QMetaObject>

namespace mervane::qt {

void QueuedExecutor::post(std::function<void()> task) {
    QMetaObject::invokeMethod(&context_, std::move(task), Qt::QueuedConnection);
}

}  // namespace mervane::qt
