#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>

#include "control/Orvi.h"
#include "qt/OrviChildren.h"
#include "qt/OrviEnvironment.h"
#include "qt/QueuedExecutor.h"

namespace mervane::qt {

// The control on a Qt screen: one per machine. It holds the control `Orvi` on a surface of Qt
// children and hands the host's calls and the children's events to it. The host starts it with
// `Init` and stops it with `Terminate` (or by destroying it).
//
// The control lets waiting messages run inside its own calls (while the log viewer is open, and
// in every pass), so a handler that runs there may ask the widget to go. `deleteLater()` and a
// close with `Qt::WA_DeleteOnClose`, of the widget or of a widget that holds it, are safe at
// any time: the deletion waits until the control's outermost call has returned. A plain
// `delete` of the widget, or of a widget that holds it, from a handler that runs inside one of
// the control's calls is not allowed: the control would go on in freed memory.
class OrviWidget : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int AbsoluteHoehe READ AbsoluteHoehe DESIGNABLE false STORED false)

  public:
    // A control in the process's default environment, as a form creates it: the environment the
    // host installed with `setDefaultOrviEnvironment`, else an embedded simulated backend.
    explicit OrviWidget(QWidget* parent = nullptr);
    OrviWidget(OrviEnvironment& environment, QWidget* parent = nullptr);
    ~OrviWidget() override;

    // Starts the control for the machine `nummer` (a 16-bit number, as is `aktuelleMaschine`).
    Q_INVOKABLE void Init(int nummer, int aktuelleMaschine, const QString& maschinenBezeichnung);
    // The control's height in twips as taken at `Init`; 0 before.
    int AbsoluteHoehe();

    QSize sizeHint() const override;

    Orvi& control() { return *orvi_; }
    const Orvi& control() const { return *orvi_; }
    OrviChildren& children() { return children_; }
    // Raises one of the children's events (a click) as one of the control's calls, as the child
    // itself does.
    void raise(void (Orvi::*handler)());

  public slots:
    void Start(bool value);
    void Refresh(bool value);
    void Terminate();

  signals:
    // The lamp, the communication line, the error line or the state code changed.
    void displayChanged();

  protected:
    bool event(QEvent* event) override;

  private:
    // One of the control's calls, running for the widget. While an outermost one runs, the
    // deferred deletes of the widget and of its holders are put off; when it returns, it posts
    // the deletes it put off.
    class ControlCall {
      public:
        explicit ControlCall(OrviWidget& widget);
        ~ControlCall();
        ControlCall(const ControlCall&) = delete;
        ControlCall& operator=(const ControlCall&) = delete;

      private:
        OrviWidget& widget_;
    };

    // A slot that hands a child's event to the control's `handler`.
    auto forwarding(void (Orvi::*handler)()) {
        return [this, handler] {
            const ControlCall running(*this);
            (orvi_.get()->*handler)();
        };
    }

    // The lamp's tooltip: the state code last computed and what it means, in the panel's
    // language; set only when the code or the language changed.
    void showStateCode();

    // Puts off the deferred delete of `object` (the widget or a holder) while a call is running.
    bool putOffDeletion(QObject* object, QEvent* event);

    // Watches the application's events for the deferred deletes of the holders of widgets whose
    // calls are running: one filter for every control, so that a call costs the same however
    // many controls a screen holds.
    class HolderWatch;
    friend class HolderWatch;

    OrviChildren children_;
    const PanelLanguage& language_;
    QueuedExecutor executor_{*this};
    std::unique_ptr<Orvi> orvi_;
    int shownStateCode_ = -1;
    int shownLanguage_ = 0;
    int runningCalls_ = 0;
    QList<QPointer<QObject>> putOffDeletions_;
};

}  // namespace mervane::qt
