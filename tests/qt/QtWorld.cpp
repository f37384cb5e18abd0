/*
 * Builds the surroundings in which the widget tests run an OrviWidget without a display panel or a
 * real PLC. QtWorld fills an environment with simulated parts and sends error reports to its own
 * list for as long as it lives. Controls from placeControl get no timer ticks, so a test decides
 * when a pass runs, and waitUntil turns the event loop for work that finishes later.
 * ScopedEnvironment changes a process variable and puts it back.
 */
#include "QtWorld.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QThread>

#include "log/ErrorReport.h"

namespace mervane::qt {
namespace {

textdb::TextDatabase worldTexts() {
    return textdb::TextDatabase::parse(
        "key\t1031\t1033\n"
        "@DataInterface.System.1\tKommunikation:\tCommunication:\n"
        "@DataInterface.System.2\tFehler:\tError:\n"
        "@DataInterface.System.11\tStart\tStarting\n"
        "@DataInterface.System.12\tVerbinden\tConnecting\n"
        "@DataInterface.System.14\tDatenaustausch\tExchange\n"
        "@DataInterface.Status.4\tKeine Verbindung\tNo connection\n"
        "@Orvi.Alpha.Part2.0\tPresse\tPress\n"
        "@Orvi.Beta.Part3.0\tSchweißen\tWelding\n"
        "@Panel.StateCode\tZustandscode %1: %2\tState code %1: %2\n"
        "@Panel.StateCode.0\tStartverzögerung\tstart delay\n"
        "@Panel.StateCode.5\tÜbertragung gescheitert\ta transfer failed\n"
        "@Panel.StateCode.Server\tServer meldet %1\tthe server reports %1\n"
        "@Panel.Tip.Reset\tZurücksetzen\tReset the connection\n");
}

// Keeps a timer's ticks from arriving, so that only the test runs the control's passes.
class SwallowTicks final : public QObject {
  public:
    using QObject::QObject;
    // Returning true stops the event before the timer sees it, so the timer stays active but never
    // fires.
    bool eventFilter(QObject*, QEvent* event) override { return event->type() == QEvent::Timer; }
};

}  // namespace

ScopedEnvironment::ScopedEnvironment(const char* name, const QByteArray& value)
    : name_(name), previous_(qgetenv(name)), wasSet_(qEnvironmentVariableIsSet(name)) {
    qputenv(name, value);
}

ScopedEnvironment::~ScopedEnvironment() {
    // An empty previous value can mean unset or set to nothing, so the flag decides between
    // restoring and removing.
    if (wasSet_) {
        qputenv(name_, previous_);
    } else {
        qunsetenv(name_);
    }
}

QtWorld::QtWorld()
    : clock(DateTime::fromCalendar({2024, 12, 18, 6, 0, 0})),
      language(worldTexts(), 1031),
      environment{language, backend.server, backend.plc,
                  clock,    viewer,         folder.path().toStdString()} {
    installPanelErrorComponent(reports);
}

QtWorld::~QtWorld() {
    // The body runs before the members are destroyed, so error reporting lets go of `reports`
    // while the list still exists.
    ErrorReporting::process().install({});
}

std::unique_ptr<OrviWidget> QtWorld::placeControl() {
    auto control = std::make_unique<OrviWidget>(environment);
    QTimer& timer = control->children().qtimer();
    // The timer is the filter's parent and deletes it, so the bare `new` does not leak.
    timer.installEventFilter(new SwallowTicks(&timer));
    return control;
}

bool QtWorld::waitUntil(const std::function<bool()>& condition, int milliseconds) {
    const QDeadlineTimer deadline(milliseconds);
    // The condition is tested before the deadline, so one that already holds succeeds even with a
    // wait of 0.
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents();
        QThread::msleep(10);
    }
    return true;
}

}  // namespace mervane::qt
