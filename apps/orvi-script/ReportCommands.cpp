// The commands that print what the control shows and holds.
#include "Commands.h"
#include "ScenarioRun.h"
#include "backends/sim/ValueNotation.h"
#include "base/NumberText.h"

namespace mervane::script {
namespace {

std::string digits(Int16 value) {
    return std::to_string(value.value());
}

// The arguments are checked while the scenario is parsed, but the site is read only when the
// returned closure runs, so the line shows the surface as it is at that step.
Action show(const std::vector<Word>& arguments) {
    requireArguments(arguments, 0, 0);
    return [](ScenarioRun& run) {
        ScriptedSite& site = run.world().site;
        run.world().trace.line("show lamp=" + std::to_string(site.ShapeKomm().FillColor()) +
                               " komm=" + sim::quoted(site.KommText().TextOff()) +
                               " fehler=" + sim::quoted(site.FehlerText().TextOff()) +
                               " title=" + sim::quoted(site.Überschrift().Text()) +
                               " reset=" + onOff(site.CommandReset().Enabled()) +
                               " level=" + sim::quoted(site.CommandLevel().Caption()) +
                               " logfile=" + std::to_string(site.CommandLogFile().BackColor()) +
                               " timer=" + onOff(site.timer().Enabled()));
    };
}

// Reads the control through const references when the step runs. orvi() throws std::logic_error
// once the control is gone, which the run records as a failed step.
Action state(const std::vector<Word>& arguments) {
    requireArguments(arguments, 0, 0);
    return [](ScenarioRun& run) {
        const Orvi& orvi = run.orvi();
        const InterfaceState& s = orvi.interfaceState();
        std::string counters;
        // Blocks are numbered from 1 to MaxDataBlocks inclusive. The comma goes in front of each
        // block but the first, so three counters print as a,b,c with nothing trailing.
        for (std::size_t i = 1; i <= MaxDataBlocks; ++i) {
            if (i > 1) {
                counters += ',';
            }
            counters += exactNumberText(s.LastOrderCounter(i));
        }
        run.world().trace.line(
            "state Step=" + digits(s.Step) + " StepTicks=" + digits(s.StepTicks) +
            " State=" + digits(s.State) + " ErrorStatusValue=" + digits(s.ErrorStatusValue) +
            " Connected=" + trueFalse(s.Connected) + " SendAllPending=" +
            trueFalse(s.SendAllPending) + " ErrorNumber=" + digits(s.ErrorNumber) +
            " StatusCode=" + digits(orvi.machine().StatusCode) + " Written=" +
            digits(orvi.machineWritten().StatusCode) + " LogfileLevel=" + digits(s.LogfileLevel) +
            " LogfileSize=" + std::to_string(s.LogfileSize) + " LastOrderCounter=" + counters);
    };
}

// `print-server NAME`, `print-plc NAME`: a variable's value as the runner sees it, without a
// call of the control's kind.
template <class Peek>
CommandParser printVariable(const char* side, Peek peek) {
    // The outer closure runs at parse time and insists on exactly one name; the inner one runs
    // with the scenario. The inner one owns a copy of the name, since the word list need not live
    // that long, but keeps `side` as a bare pointer, so callers must pass text that lasts, such as
    // a literal.
    return [side, peek](const std::vector<Word>& arguments) -> Action {
        requireArguments(arguments, 1, 1);
        return [side, peek, name = arguments[0].text](ScenarioRun& run) {
            // An empty optional is a result, not a failure: `print-plc X` for a variable without a
            // value prints `plc X = missing` and the step goes on.
            const std::optional<Variant> value = peek(run.world().backend, name);
            run.world().trace.line(std::string(side) + " " + name + " = " +
                                   (value ? sim::valueText(*value) : "missing"));
        };
    };
}

}  // namespace

void addReportCommands(CommandTable& table) {
    table["show"] = show;
    table["state"] = state;
    table["print-server"] =
        printVariable("server", [](sim::SimBackend& backend, const std::string& name) {
            return backend.server.value(name);
        });
    table["print-plc"] = printVariable(
        "plc",
        [](sim::SimBackend& backend, const std::string& name) { return backend.plc.value(name); });
}

}  // namespace mervane::script
