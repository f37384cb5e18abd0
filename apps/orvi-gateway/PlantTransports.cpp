#include "apps/orvi-gateway/PlantTransports.h"

#include "backends/mqtt/PlantOptions.h"
#include "base/Failure.h"
#include "headless/ReportFolding.h"
#include "log/ErrorReport.h"

namespace mervane::gateway {
namespace {

// The session's problems come on its connecting thread, which belongs to no control: they are
// reported without a station.
void reportProblem(const Failure& problem) {
    ErrorReporting::process().report(problem.number(), problem.description(), problem.source(),
                                     "orvi-gateway.MqttSession", ReportOrigin{});
}

}  // namespace

PlantTransports::PlantTransports(const plant::Plant& plant, SimulatedTiming timing) {
    try {
        if (plant.usesMqtt()) {
            session_ =
                std::make_shared<mqtt::MqttSession>(mqtt::optionsOf(*plant.server), reportProblem);
            mqttServer_ = std::make_unique<mqtt::MqttServer>(session_);
        }
    } catch (const Failure& refused) {
        throw UnsupportedTransport(plant.file + ": server: " + refused.description());
    }
    modbus_ = modbus::ModbusPlc::forPlant(plant);
    if (!session_ || !modbus_) {
        // The controls run on other threads than the simulated half's programs.
        simulation_.server.setQueuedDelivery(true);
        simulatedHalf_ = std::make_unique<SimulatedPlant>(session_ ? nullptr : &simulation_.server,
                                                          modbus_ ? nullptr : &simulation_.plc,
                                                          plant.machines, timing);
        simulatedHalf_->prepare();
        runner_ = std::make_unique<PlantRunner>(*simulatedHalf_);
    }
}

PlantTransports::~PlantTransports() {
    stop();
}

CommunicationServer& PlantTransports::server() {
    if (mqttServer_) {
        return *mqttServer_;
    }
    return simulation_.server;
}

PlcVariableAccess& PlantTransports::plc() {
    if (modbus_) {
        return *modbus_;
    }
    return simulation_.plc;
}

void PlantTransports::start() {
    if (runner_) {
        runner_->start();
    }
    const std::lock_guard lock(mutex_);
    if (session_ && !stopping_ && !linkCheck_.joinable()) {
        linkCheck_ = std::thread([this] { runLinkCheck(); });
    }
}

void PlantTransports::stop() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    stopped_.notify_all();
    if (linkCheck_.joinable()) {
        linkCheck_.join();
    }
    if (runner_) {
        runner_->stop();
    }
    if (session_) {
        // Publishes each station's last Panel (state 0, lamp black) and online false.
        session_->stop();
    }
}

headless::DisplayObserver PlantTransports::stationDisplays() {
    if (!session_) {
        return {};
    }
    return [this](const headless::StationDisplay& display) { show(display); };
}

headless::ErrorSink PlantTransports::errorReports() {
    if (!session_) {
        return {};
    }
    // The reports come folded already, as on standard error.
    return [session = session_](const headless::ErrorRecord& record) {
        session->publishReport(
            record, record.repeated > 0 ? std::optional<long>(record.repeated) : std::nullopt);
    };
}

bool PlantTransports::plcLinksUp() const {
    return !modbus_ || modbus_->allLinksUp();
}

mqtt::StationDisplay PlantTransports::panelOf(const headless::StationDisplay& display) const {
    return mqtt::StationDisplay{display.state.value_or(0),
                                lampName(display.lamp),
                                display.comm,
                                display.error,
                                session_->connected(),
                                plcLinksUp()};
}

// Under the lock, so that a display and its links never overtake a later one.
void PlantTransports::show(const headless::StationDisplay& display) {
    const std::lock_guard lock(mutex_);
    displays_[display.station] = display;
    session_->showStation(display.station, panelOf(display));
}

// A link that goes down or comes back while the control's display stays as it is still shows
// on the `Panel` topic within a period; the session publishes only what changed.
void PlantTransports::runLinkCheck() {
    std::unique_lock lock(mutex_);
    while (!stopped_.wait_for(lock, LinkCheckPeriod, [this] { return stopping_; })) {
        for (const auto& [station, display] : displays_) {
            session_->showStation(station, panelOf(display));
        }
    }
}

}  // namespace mervane::gateway
