#pragma once

#include <map>
#include <mutex>
#include <ostream>
#include <string>

#include "headless/StationDisplay.h"

namespace mervane::gateway {

// A station's display as one line:
//   Alpha_Orvi_1 state=3 lamp=green komm="Datenaustausch läuft" fehler=""
// with "stopped" at the end once the control has been terminated.
std::string displayLine(const headless::StationDisplay& display);

// Prints a line for each change of a station's lamp or lines (or its stop), from the controls'
// threads; each line is written whole.
class DisplayPrinter {
  public:
    explicit DisplayPrinter(std::ostream& out) : out_(out) {}

    void changed(const headless::StationDisplay& display);

  private:
    struct Shown {
        Colour lamp;
        std::string comm;
        std::optional<std::string> error;
        bool stopped;
        friend bool operator==(const Shown&, const Shown&) = default;
    };

    std::mutex mutex_;
    std::ostream& out_;
    std::map<std::string, Shown> printed_;
};

}  // namespace mervane::gateway
