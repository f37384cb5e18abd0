#pragma once

#include <QObject>
#include <functional>
#include <vector>

#include "qt/OrviWidget.h"

namespace mervane::panel {

// Gathers the controls whose display changed and hands each on once, in the order of its first
// change, when all the changes of one refresh have been made (a refresh changes the lamp and the
// lines one after the other). Only the controls that signalled are looked at, so that a refresh
// of one control costs the same however many there are.
class DisplayChanges : public QObject {
    Q_OBJECT

  public:
    // `changed` gets the control's place in `controls`.
    DisplayChanges(const std::vector<qt::OrviWidget*>& controls,
                   std::function<void(std::size_t)> changed, QObject* parent = nullptr);

  private:
    void handOn();

    std::function<void(std::size_t)> changed_;
    std::vector<bool> pending_;
    std::vector<std::size_t> order_;
};

}  // namespace mervane::panel
