#include "control/Orvi.h"
#include "log/ErrorReport.h"
#include "settings/Settings.h"

namespace mervane {
namespace {

constexpr std::int16_t HighestLevel = 3;
constexpr int ViewerWaitMilliseconds = 100;

}  // namespace

// Cycles the log level 0, 1, 2, 3, 0 and keeps it in the settings file for the next start.
void Orvi::CommandLevel_Click() {
    auto& s = InterfaceState;
    ReportingTrap trap(s.ObjectName + ".CommandLevel_Click", s.Report);
    trap([&] { s.LogfileLevel = s.LogfileLevel + Int16(1); });
    if (s.LogfileLevel > HighestLevel) {
        s.LogfileLevel = Int16(0);
    }
    trap([&] { services_.site.CommandLevel().SetCaption(std::to_string(s.LogfileLevel.value())); });
    trap([&] {
        SaveIni(s.LogfileLevel, "General", "LogfileLevel", settingsFile(), s.Report,
                services_.settingsWrites);
    });
}

// Turns the log button grey and shows the log file in the host's viewer.
void Orvi::CommandLogFile_Click() {
    auto& s = InterfaceState;
    ReportingTrap trap(s.ObjectName + ".CommandLogFile_Click", s.Report);
    trap([&] { services_.site.CommandLogFile().SetBackColor(colour::Grey); });
    trap([&] { StarteUndWarte(s.LogFileName); });
}

// Starts the viewer with the log file as its one argument and waits for it to end in short
// steps, letting waiting messages run after each, so that the control goes on working
// meanwhile. A viewer that cannot be started ends the wait after the first step.
void Orvi::StarteUndWarte(const std::string& logFile) {
    const std::unique_ptr<ViewerProcess> viewer = services_.viewer.Start({logFile});
    bool ended = false;
    do {
        ended = !viewer || viewer->WaitForExit(ViewerWaitMilliseconds);
        services_.site.DoEvents();
    } while (!ended);
}

}  // namespace mervane
