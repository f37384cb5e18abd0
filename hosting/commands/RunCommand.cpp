/*
 * Carries out a command by clicking the control's own handlers and reads the outcome back from its
 * surface and state. A command that may not run returns early with an error and `ok` still false.
 * Success is set at one place, after the switch.
 */
#include "hosting/commands/RunCommand.h"

#include <charconv>

#include "base/ErrorNumbers.h"
#include "hosting/commands/LogTail.h"
#include "hosting/commands/QuietLogViewer.h"
#include "log/ErrorReport.h"

namespace mervane::hosting {
namespace {

// From any caption (a level above 3 read from the settings file included), the cycle 0, 1, 2,
// 3, 0 shows every level within this many clicks.
constexpr int MostClicks = 5;

// The whole caption must be a number: an empty one or "2 x" gives nothing, which equals no level
// asked for.
std::optional<int> levelShown(ControlSite& site) {
    const std::string caption = site.CommandLevel().Caption();
    int level = 0;
    const auto [end, error] =
        std::from_chars(caption.data(), caption.data() + caption.size(), level);
    if (error != std::errc() || end != caption.data() + caption.size()) {
        return std::nullopt;
    }
    return level;
}

}  // namespace

CommandResult runCommand(const CommandRequest& request, CommandControl& target) {
    CommandResult result;
    result.id = request.id;
    result.command = commandName(request.kind);
    // Tested before the site is touched, as a command may arrive before `Init` has finished or
    // while the control terminates.
    if (!target.control.initDone() || target.control.interfaceState().Terminating) {
        result.error = "not started";
        return result;
    }
    switch (request.kind) {
        case CommandKind::Reset:
            if (!target.site.CommandReset().Enabled()) {
                result.error =
                    "Reset is not enabled now (during the start delay after a start "
                    "or a reset)";
                return result;
            }
            target.click(&Orvi::CommandReset_Click);
            break;
        case CommandKind::Level:
            if (!request.level) {
                target.click(&Orvi::CommandLevel_Click);
            }
            // From caption "2" to level 1 the clicks show 3, 0 and 1, so three are made; a level
            // already shown needs none. The limit ends the loop when the caption never matches,
            // and without a level asked for it does not run at all.
            for (int clicks = 0;
                 request.level && levelShown(target.site) != request.level && clicks < MostClicks;
                 ++clicks) {
                target.click(&Orvi::CommandLevel_Click);
            }
            // Read back from the caption, so the result tells what the button shows, not what was
            // asked for.
            result.level = levelShown(target.site);
            break;
        case CommandKind::LogFile: {
            {
                // Must live through the click and works per thread or fiber, so it silences the
                // viewer only if the handler runs on this one.
                const QuietLogViewer::Quiet quiet;
                target.click(&Orvi::CommandLogFile_Click);
            }
            result.file = target.control.interfaceState().LogFileName;
            // A log that cannot be read gives an empty list, and the command still succeeds.
            result.lines = lastLines(*result.file, LogCommandLines);
            break;
        }
    }
    result.ok = true;
    // Replaces the time set when the result was made, so that a success carries its end; refusals
    // keep the earlier time.
    result.time = std::chrono::system_clock::now();
    return result;
}

void reportRefusedCommand(const Orvi& control, const std::string& why) {
    const InterfaceState& state = control.interfaceState();
    ErrMessage(error::InvalidArgument, "Command refused: " + why, "Command",
               state.ObjectName + ".Command", state.Report);
}

}  // namespace mervane::hosting
