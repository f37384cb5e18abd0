#include "apps/orvi-panel/Panel.h"

#include "apps/orvi-panel/SimulationPane.h"
#include "log/ErrorReport.h"

namespace mervane::panel {
namespace {

// The machines' titles join the text database under their keys.
qt::TextDatabase textsWithTitles(const QString& textsFile, const PanelFile& panel) {
    qt::TextDatabase texts = qt::TextDatabase::load(textsFile.toStdString());
    for (const MachineEntry& machine : panel.machines) {
        for (const auto& [language, title] : machine.titles) {
            texts.set(machine.titleKey(), language, title);
        }
    }
    return texts;
}

std::vector<StationVariables> stationsOf(const PanelFile& panel) {
    std::vector<StationVariables> stations;
    for (const MachineEntry& machine : panel.machines) {
        stations.push_back(stationVariables(machine.designation.toStdString(), machine.number));
    }
    return stations;
}

}  // namespace

Panel::Panel(const PanelOptions& options)
    : file_(PanelFile::load(options.panelFile)),
      language_(textsWithTitles(options.textsFile, file_), file_.language),
      stations_(stationsOf(file_)),
      upstream_(backend_.server, stations_, options.offerEveryMilliseconds),
      plcProgram_(backend_.plc, stations_, options.plcTiming),
      environment_{language_, backend_.server, backend_.plc,
                   clock_,    viewer_,         options.libraryFolder.toStdString()} {
    for (const StationVariables& station : stations_) {
        faults_.emplace_back(backend_, station);
    }
    qt::installPanelErrorComponent(reports_);
    upstream_.prepare();
    plcProgram_.prepare();
    qt::setDefaultOrviEnvironment(environment_);
    window_ = std::make_unique<PanelWindow>(file_, environment_, reports_,
                                            new SimulationPane(backend_, faults_, plcProgram_));
    if (options.changes != nullptr) {
        printer_ = std::make_unique<ChangePrinter>(window_->controls(), *options.changes);
    }
}

// The controls end first, while the world they write their last state code to still exists;
// then the panel's environment and error component leave with the panel.
Panel::~Panel() {
    printer_.reset();
    window_.reset();
    qt::resetDefaultOrviEnvironment();
    ErrorReporting::process().install({});
}

void Panel::start() {
    for (std::size_t i = 0; i < file_.machines.size(); ++i) {
        const MachineEntry& machine = file_.machines[i];
        controls()[i]->Init(machine.number, machine.currentMachine, machine.designation);
    }
    upstream_.start();
    plcProgram_.start();
}

}  // namespace mervane::panel
