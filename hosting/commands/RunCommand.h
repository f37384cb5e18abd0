#pragma once

#include <functional>

#include "control/Orvi.h"
#include "hosting/commands/CommandRequest.h"
#include "hosting/commands/CommandResult.h"
#include "ports/SitePorts.h"

namespace mervane::hosting {

// A control as a command reaches it, on the control's thread: the control, its surface, and how
// the host raises a child's event (a click) as one of the control's calls.
struct CommandControl {
    const Orvi& control;
    ControlSite& site;
    std::function<void(void (Orvi::*handler)())> click;
};

// Runs `request` as the click it stands for, with the control's own rules: Reset only while the
// control has it enabled; the level button clicked once, or until its caption shows the level
// asked for; the log button's click without a viewer (the host's viewer must be a
// QuietLogViewer), with the log file's last lines. Every command fails before `Init` and after
// termination. On the control's thread only.
CommandResult runCommand(const CommandRequest& request, CommandControl& target);

// How many lines of the log the log command gives at most.
constexpr std::size_t LogCommandLines = 100;

// Reports a refused command as one of the control's failures. On the control's thread only.
void reportRefusedCommand(const Orvi& control, const std::string& why);

}  // namespace mervane::hosting
