#include "apps/orvi-panel/Panel.h"

#include <algorithm>

#include "apps/orvi-panel/SimulationPane.h"
#include "base/Failure.h"
#include "control/StationNames.h"
#include "log/ErrorReport.h"

namespace mervane::panel {
namespace {

Failure languageWithoutTexts(const std::string& what, int language, const QString& textsFile,
                             const textdb::TextDatabase& texts) {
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

bool hasTexts(const textdb::TextDatabase& texts, int language) {
    return std::find(texts.languages().begin(), texts.languages().end(), language) !=
           texts.languages().end();
}

// The machines' titles join the text database under their keys; a machine without a title has
// its station identifier in every language. The panel's language and every title's language
// must be one that the texts file holds: in any other, every line of the panel would show its
// raw keys.
textdb::TextDatabase textsWithTitles(const QString& textsFile, const plant::Plant& plant) {
    textdb::TextDatabase texts = textdb::TextDatabase::load(textsFile.toStdString());
    if (!hasTexts(texts, plant.language)) {
        throw languageWithoutTexts("the panel's \"language\"", plant.language, textsFile, texts);
    }
    for (const plant::Machine& machine : plant.machines) {
        const std::string key = titleKey(machine.designation, std::to_string(machine.number));
        for (const auto& [language, title] : machine.titles) {
            if (!hasTexts(texts, language)) {
                throw languageWithoutTexts("a \"title\" of the machine " +
                                               std::to_string(machine.number) + " (" +
                                               machine.designation + ")",
                                           language, textsFile, texts);
            }
            texts.set(key, language, title);
        }
        if (machine.titles.empty()) {
            for (int language : texts.languages()) {
                texts.set(key, language, machine.stationId);
            }
        }
    }
    return texts;
}

// What the MQTT session reports of its connection, on its own thread: handed to the panel's
// thread and reported there, as any control's failure is.
mqtt::ProblemHandler reportedOnThePanelThread(QObject& panelThread) {
    return [&panelThread](const Failure& problem) {
        QMetaObject::invokeMethod(
            &panelThread,
            [problem] {
                static const ReportOrigin origin{"MQTT session", true, 33023};
                ErrMessage(problem.number(), problem.description(), problem.source(),
                           "MqttSession.Connect", origin);
            },
            Qt::QueuedConnection);
    };
}

}  // namespace

Panel::Panel(plant::Plant plant, const PanelOptions& options)
    : plant_(std::move(plant)),
      transports_(plant_, reportedOnThePanelThread(reports_)),
      language_(textsWithTitles(options.textsFile, plant_), plant_.language),
      stations_(hosting::stationVariablesOf(plant_.machines)),
      environment_{language_,         transports_.server(),
                   transports_.plc(), clock_,
                   viewer_,           options.libraryFolder.toStdString()} {
    for (const hosting::StationVariables& station : stations_) {
        faults_.emplace_back(transports_.simulation(), station);
    }
    std::map<int, QString> stationOfNumber;
    for (std::size_t i = 0; i < plant_.machines.size(); ++i) {
        stationOfNumber.emplace(plant_.machines[i].number,
                                QString::fromStdString(stations_[i].station));
    }
    reports_.setStations(std::move(stationOfNumber));
    reports_.mirrorTo(options.reportsMirror);
    qt::installPanelErrorComponent(reports_);
    if (transports_.simulatedServer() || transports_.simulatedPlc()) {
        simulatedPlant_ = std::make_unique<hosting::SimulatedPlant>(
            transports_.simulatedServer() ? &transports_.simulation().server : nullptr,
            transports_.simulatedPlc() ? &transports_.simulation().plc : nullptr, stations_,
            options.simulatedTiming);
        simulatedPlant_->prepare();
        simulationClock_.setInterval(options.simulatedTiming.cycleMilliseconds);
        QObject::connect(&simulationClock_, &QTimer::timeout,
                         [plant = simulatedPlant_.get()] { plant->cycle(); });
    }
    qt::setDefaultOrviEnvironment(environment_);
    window_ =
        std::make_unique<PanelWindow>(plant_.machines, environment_, reports_, simulationPane());
    if (options.changes != nullptr) {
        printer_ = std::make_unique<ChangePrinter>(window_->controls(), *options.changes);
    }
    if (transports_.session() != nullptr) {
        publisher_ = std::make_unique<StationPublisher>(window_->controls(), transports_, reports_);
    }
}

// The pane offers the faults of the simulated sides only; with none, there is no pane.
QWidget* Panel::simulationPane() {
    if (!transports_.simulatedServer() && !transports_.simulatedPlc()) {
        return nullptr;
    }
    return new SimulationPane(transports_.simulation(), faults_, simulatedPlant_->plcProgram(),
                              transports_.simulatedServer(), language_);
}

// The controls end first, while the world they write their last state code to still exists;
// then the MQTT session stops cleanly (each station's last display, `online` false), and the
// panel's environment and error component leave with the panel.
Panel::~Panel() {
    publisher_.reset();
    printer_.reset();
    for (qt::OrviWidget* control : controls()) {
        control->Terminate();
    }
    transports_.stop();
    window_.reset();
    qt::resetDefaultOrviEnvironment();
    ErrorReporting::process().install({});
}

void Panel::start() {
    for (std::size_t i = 0; i < plant_.machines.size(); ++i) {
        const plant::Machine& machine = plant_.machines[i];
        controls()[i]->Init(machine.number, machine.currentMachine,
                            QString::fromStdString(machine.designation));
    }
    if (simulatedPlant_) {
        simulationClock_.start();
    }
}

}  // namespace mervane::panel
