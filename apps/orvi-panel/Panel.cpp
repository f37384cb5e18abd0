#include "apps/orvi-panel/Panel.h"

#include <algorithm>

#include "apps/orvi-panel/SimulationPane.h"
#include "base/Failure.h"
#include "log/ErrorReport.h"

namespace mervane::panel {
namespace {

Failure languageWithoutTexts(const std::string& what, int language, const QString& textsFile,
                             const qt::TextDatabase& texts) {
    std::string held;
    for (int number : texts.languages()) {
        held += (held.empty() ? "" : ", ") + std::to_string(number);
    }
    return Failure(error::TypeMismatch,
                   what + " is the language " + std::to_string(language) +
                       ", which has no texts in " + textsFile.toStdString() + " (it has " + held +
                       ")",
                   "orvi-panel");
}

bool hasTexts(const qt::TextDatabase& texts, int language) {
    return std::find(texts.languages().begin(), texts.languages().end(), language) !=
           texts.languages().end();
}

// The machines' titles join the text database under their keys. The panel's language and every
// title's language must be one that the texts file holds: in any other, every line of the
// panel would show its raw keys.
qt::TextDatabase textsWithTitles(const QString& textsFile, const PanelFile& panel) {
    qt::TextDatabase texts = qt::TextDatabase::load(textsFile.toStdString());
    if (!hasTexts(texts, panel.language)) {
        throw languageWithoutTexts("the panel's \"language\"", panel.language, textsFile, texts);
    }
    for (const MachineEntry& machine : panel.machines) {
        for (const auto& [language, title] : machine.titles) {
            if (!hasTexts(texts, language)) {
                throw languageWithoutTexts("a \"title\" of the machine " +
                                               std::to_string(machine.number) + " (" +
                                               machine.designation.toStdString() + ")",
                                           language, textsFile, texts);
            }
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
    std::map<int, QString> stationOfNumber;
    for (std::size_t i = 0; i < file_.machines.size(); ++i) {
        stationOfNumber.emplace(file_.machines[i].number,
                                QString::fromStdString(stations_[i].station));
    }
    reports_.setStations(std::move(stationOfNumber));
    reports_.mirrorTo(options.reportsMirror);
    qt::installPanelErrorComponent(reports_);
    upstream_.prepare();
    plcProgram_.prepare();
    qt::setDefaultOrviEnvironment(environment_);
    window_ = std::make_unique<PanelWindow>(
        file_, environment_, reports_,
        new SimulationPane(backend_, faults_, plcProgram_, language_));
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
