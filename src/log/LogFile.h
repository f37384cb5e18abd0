#pragma once

#include <string>

#include "base/Int16.h"
#include "state/ControlData.h"

namespace mervane {

// Appends one line "kind; dd:mm:yyyy; hh:mm:ss; text" to the control's log file when `level`
// does not exceed the log level, and reduces the file when it has grown past its limit. A kind
// "E" turns the log button red. Never fails; a line that cannot be written is lost, and the first
// of a series of such lines is reported to the error component with the file and the reason.
void SchreibeLog(const std::string& text, const std::string& kind, Int16 level,
                 InterfaceState& state);

// Whether a line of `level` goes into the log, so that a caller builds a line only for a log
// that takes it.
inline bool logTakes(Int16 level, const InterfaceState& state) {
    return level <= state.LogfileLevel;
}

// Cuts the oldest tenth of the limit off the log file, in one step that cannot lose the log.
void ReduziereLog(InterfaceState& state);

}  // namespace mervane
