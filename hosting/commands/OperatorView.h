#pragma once

#include <functional>
#include <string>

#include "control/Orvi.h"
#include "ports/SitePorts.h"

namespace mervane::hosting {

// The control's three buttons as an operator away from the screen sees them: whether Reset may
// be clicked, the level button's caption, whether the log button is red (an error line since
// the log was last asked for), and the log file.
struct OperatorView {
    bool resetEnabled = false;
    std::string level;
    bool logRed = false;
    std::string logFile;

    friend bool operator==(const OperatorView&, const OperatorView&) = default;
};

OperatorView operatorViewOf(const Orvi& control, ControlSite& site);

// Told of every change of a station's buttons, on the control's thread.
using OperatorObserver = std::function<void(const std::string& station, const OperatorView&)>;

}  // namespace mervane::hosting
