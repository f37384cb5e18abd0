#include <gtest/gtest.h>

#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <functional>

#include "QtWorld.h"

namespace mervane::qt {
namespace {

constexpr int PatienceMilliseconds = 5000;

// A log viewer that stays open for `OpenSteps` wait steps and runs `duringWait` in the first.
class ScriptedViewer final : public LogViewer {
  public:
    static constexpr int OpenSteps = 5;

    std::unique_ptr<ViewerProcess> Start(const std::vector<std::string>&) override {
        return std::make_unique<Open>(*this);
    }

    std::function<void()> duringWait;
    int steps = 0;

  private:
    struct Open final : ViewerProcess {
        explicit Open(ScriptedViewer& viewer) : viewer(viewer) {}
        bool WaitForExit(int) override {
            if (viewer.steps++ == 0) {
                viewer.duringWait();
            }
            return viewer.steps >= OpenSteps;
        }
        ScriptedViewer& viewer;
    };
};

// Controls that are asked to go while they handle one of their own events. The tests run inside
// an event loop, as a panel does, so that the control's message runs deliver deferred deletes.
class OrviWidgetLifetimeTest : public ::testing::Test {
  protected:
    // True when `control` was destroyed before the patience ran out.
    static bool runUntilDestroyed(OrviWidget* control) {
        const QPointer<OrviWidget> alive(control);
        QEventLoop loop;
        QObject::connect(control, &QObject::destroyed, &loop, &QEventLoop::quit);
        QTimer::singleShot(PatienceMilliseconds, &loop, &QEventLoop::quit);
        loop.exec();
        return alive.isNull();
    }

    QtWorld world;
    ScriptedViewer viewer;
    OrviEnvironment environment{world.language,
                                world.backend.server,
                                world.backend.plc,
                                world.clock,
                                viewer,
                                world.folder.path().toStdString()};
};

// The control lies in a window, and the control or its window is asked to go while the log
// viewer is open: from an event that the wait lets run (as when the operator closes the window),
// or from a display change of a pass that runs during the wait.
TEST_F(OrviWidgetLifetimeTest, ControlAskedToGoDuringTheViewerWaitGoesAfterTheWait) {
    using Request = std::function<void()>;
    const struct {
        const char* name;
        std::function<void(OrviWidget&, Request)> arm;
    } sources[] = {
        {"from an event",
         [](OrviWidget& control, Request ask) { QTimer::singleShot(0, &control, ask); }},
        {"from a display change",
         [](OrviWidget& control, Request ask) {
             QObject::connect(&control, &OrviWidget::displayChanged, &control, ask);
         }},
    };
    const struct {
        const char* name;
        std::function<void(OrviWidget&)> askToGo;
    } requests[] = {
        {"control deleted later", [](OrviWidget& control) { control.deleteLater(); }},
        {"window deleted later", [](OrviWidget& control) { control.window()->deleteLater(); }},
        {"window closed",
         [](OrviWidget& control) {
             control.window()->setAttribute(Qt::WA_DeleteOnClose);
             control.window()->close();
         }},
    };
    for (const auto& source : sources) {
        for (const auto& request : requests) {
            SCOPED_TRACE(std::string(request.name) + " " + source.name);
            viewer.steps = 0;
            const QPointer<QWidget> window = new QWidget;
            auto* control = new OrviWidget(environment, window);
            control->children().qtimer().setInterval(0);
            control->Init(2, 2, QStringLiteral("Alpha"));
            window->show();
            const QPointer<OrviWidget> alive(control);
            viewer.duringWait = [&] { source.arm(*control, [&] { request.askToGo(*control); }); };
            bool aliveAfterClick = false;
            QTimer::singleShot(0, control, [&] {
                control->children().commandLogFile->click();
                aliveAfterClick = !alive.isNull();
            });
            EXPECT_TRUE(runUntilDestroyed(control));
            EXPECT_TRUE(aliveAfterClick);
            EXPECT_EQ(viewer.steps, ScriptedViewer::OpenSteps);
            delete window;
        }
    }
}

}  // namespace
}  // namespace mervane::qt
