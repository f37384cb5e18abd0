#pragma once

#include <QObject>

namespace mervane::qt {

// Notices that the application has been asked to quit: by `QCoreApplication::quit()` or by its
// last window closing, both of which reach the application object as a Quit event. It notices
// the request also while the request has to wait behind a call that lets messages run, where
// the event loop cannot end yet. It watches the application object that exists when it is made.
class QuitNotice final : public QObject {
  public:
    QuitNotice();

    bool asked() const { return asked_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    bool asked_ = false;
};

}  // namespace mervane::qt
