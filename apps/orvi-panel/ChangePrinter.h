#pragma once

#include <QObject>
#include <ostream>
#include <string>
#include <vector>

#include "apps/orvi-panel/DisplayChanges.h"
#include "qt/OrviWidget.h"

namespace mervane::panel {

// Prints the station line of every started control whose lamp or lines changed, once all the
// changes of one refresh have been made: its station, the lamp and the two lines, as
//   Alpha_Orvi_2 lamp=green komm="Datenaustausch läuft" fehler=
class ChangePrinter : public QObject {
    Q_OBJECT

  public:
    ChangePrinter(std::vector<qt::OrviWidget*> controls, std::ostream& out,
                  QObject* parent = nullptr);

  private:
    void printIfChanged(std::size_t control);

    std::vector<qt::OrviWidget*> controls_;
    std::vector<std::string> printed_;
    DisplayChanges changes_;
    std::ostream& out_;
};

}  // namespace mervane::panel
