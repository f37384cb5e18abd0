/*
 * Copies the state of the buttons and the log file name into a value that can be compared with an
 * earlier one; a log button of any colour but grey counts as red.
 */
#include "hosting/commands/OperatorView.h"

namespace mervane::hosting {

OperatorView operatorViewOf(const Orvi& control, ControlSite& site) {
    return OperatorView{site.CommandReset().Enabled(), site.CommandLevel().Caption(),
                        site.CommandLogFile().BackColor() != colour::Grey,
                        control.interfaceState().LogFileName};
}

}  // namespace mervane::hosting
