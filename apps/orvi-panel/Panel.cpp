#include "apps/orvi-panel/Panel.h"

#include <QPointer>

#include "apps/orvi-panel/SimulationPane.h"
#include "base/Failure.h"
#include "hosting/texts/PlantTexts.h"
#include "log/ErrorReport.h"

namespace mervane::panel {
namespace {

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
      transports_(plant_, reportedOnThePanelThread(reports_), hosting::ControlThreads::Shared,
                  options.simulatedTiming),
      language_(hosting::plantTexts(options.textsFile.toStdString(), plant_, "panel"),
                plant_.language),
      stations_(hosting::stationVariablesOf(plant_.machines)),
      environment_{language_, transports_.server(), transports_.plc(),
                   clock_,    quietViewer_,         options.libraryFolder.toStdString()} {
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
    if (hosting::SimulatedPlant* simulated = transports_.simulatedPlant()) {
        simulationClock_.setInterval(simulated->timing().cycleMilliseconds);
        QObject::connect(&simulationClock_, &QTimer::timeout, [simulated] { simulated->cycle(); });
    }
    qt::setDefaultOrviEnvironment(environment_);
    window_ =
        std::make_unique<PanelWindow>(plant_.machines, environment_, reports_, simulationPane());
    if (options.changes != nullptr) {
        printer_ = std::make_unique<ChangePrinter>(window_->controls(), *options.changes);
    }
    if (transports_.session() != nullptr) {
        publisher_ = std::make_unique<StationPublisher>(window_->controls(), transports_, reports_);
        acceptCommands();
    }
}

// The Command topics: each command runs on the panel's thread as the click it stands for, and
// its result goes to the station's CommandResult topic.
void Panel::acceptCommands() {
    std::vector<std::string> stations;
    for (std::size_t i = 0; i < stations_.size(); ++i) {
        stations.push_back(stations_[i].station);
        QPointer<qt::OrviWidget> control = controls()[i];
        commands_.add(
            stations_[i].station, [control](std::function<void(hosting::CommandControl&)> task) {
                QMetaObject::invokeMethod(
                    control,
                    [control, task = std::move(task)] {
                        if (control) {
                            hosting::CommandControl target{
                                control->control(), control->children(),
                                [control](void (Orvi::*handler)()) { control->raise(handler); }};
                            task(target);
                        }
                    },
                    Qt::QueuedConnection);
            });
    }
    commandTopics_ = std::make_unique<mqtt::CommandTopics>(
        *transports_.session(), stations,
        [this](const std::string& station, const std::string& body, bool retained) {
            commands_.submit(
                station, body, retained, [this, station](const hosting::CommandResult& result) {
                    commandTopics_->publishResult(station, hosting::resultPayload(result));
                });
        });
}

// The pane offers the faults of the simulated sides only; with none, there is no pane.
QWidget* Panel::simulationPane() {
    if (!transports_.simulatedServer() && !transports_.simulatedPlc()) {
        return nullptr;
    }
    return new SimulationPane(transports_.simulation(), faults_,
                              transports_.simulatedPlant()->plcProgram(),
                              transports_.simulatedServer(), language_);
}

// The controls end first, while the world they write their last state code to still exists;
// then the MQTT session stops cleanly (each station's last display, `online` false), and the
// panel's environment and error component leave with the panel.
Panel::~Panel() {
    for (const hosting::StationVariables& station : stations_) {
        commands_.remove(station.station);
    }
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
    if (transports_.simulatedPlant() != nullptr) {
        simulationClock_.start();
    }
}

}  // namespace mervane::panel
