#include "hosting/transports/PlantTransports.h"

#include "backends/mqtt/PlantOptions.h"
#include "base/Failure.h"

namespace mervane::hosting {

PlantTransports::PlantTransports(const plant::Plant& plant, mqtt::ProblemHandler onProblem,
                                 ControlThreads threads, SimulatedTiming timing)
    : modbus_(plant.usesModbus() ? std::make_unique<modbus::ModbusPlc>(*plant.plc, modbusLinks_)
                                 : nullptr) {
    if (plant.usesMqtt()) {
        try {
            session_ = std::make_shared<mqtt::MqttSession>(mqtt::optionsOf(*plant.server),
                                                           std::move(onProblem));
        } catch (const Failure& refused) {
            throw UnsupportedTransport(plant.file + ": server: " + refused.description());
        }
        mqttServer_ = std::make_unique<mqtt::MqttServer>(session_);
    }
    if (simulatedServer() || simulatedPlc()) {
        simulation_.server.setQueuedDelivery(threads == ControlThreads::Own);
        simulatedPlant_ =
            std::make_unique<SimulatedPlant>(simulatedServer() ? &simulation_.server : nullptr,
                                             simulatedPlc() ? &simulation_.plc : nullptr,
                                             stationVariablesOf(plant.machines), timing);
        simulatedPlant_->prepare();
    }
}

PlantTransports::~PlantTransports() {
    stop();
}

CommunicationServer& PlantTransports::server() {
    return mqttServer_ ? static_cast<CommunicationServer&>(*mqttServer_) : simulation_.server;
}

PlcVariableAccess& PlantTransports::plc() {
    return modbus_ ? static_cast<PlcVariableAccess&>(*modbus_) : simulation_.plc;
}

void PlantTransports::show(const StationView& view) {
    if (!session_) {
        return;
    }
    const std::lock_guard lock(showing_);
    session_->showStation(view.station, panelDisplay(view));
}

ErrorSink PlantTransports::reportsTopic() {
    if (!session_) {
        return {};
    }
    return [session = session_](const ErrorRecord& record) {
        session->publishReport(
            record, record.repeated > 0 ? std::optional<long>(record.repeated) : std::nullopt);
    };
}

void PlantTransports::stop() {
    if (session_) {
        session_->stop();
    }
}

mqtt::StationDisplay panelDisplay(const StationView& view) {
    return mqtt::StationDisplay{view.state, lampName(view.lamp), view.comm,
                                view.error, view.links.server,   view.links.plc};
}

}  // namespace mervane::hosting
