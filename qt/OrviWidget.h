#pragma once

#include <QString>
#include <QWidget>
#include <memory>

#include "control/Orvi.h"
#include "qt/OrviChildren.h"
#include "qt/OrviEnvironment.h"

namespace mervane::qt {

// The control on a Qt screen: one per machine. It holds the control `Orvi` on a surface of Qt
// children and hands the host's calls and the children's events to it. The host starts it with
// `Init` and stops it with `Terminate` (or by destroying it).
class OrviWidget : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int AbsoluteHoehe READ AbsoluteHoehe DESIGNABLE false STORED false)

  public:
    // A control in the process's default environment (an embedded simulated backend).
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

  public slots:
    void Start(bool value);
    void Refresh(bool value);
    void Terminate();

  signals:
    // The lamp, the communication line or the error line changed.
    void displayChanged();

  private:
    OrviChildren children_;
    std::unique_ptr<Orvi> orvi_;
};

}  // namespace mervane::qt
