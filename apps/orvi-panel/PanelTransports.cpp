/*
 * Chooses for each side between the real connection and the simulation: a null mqttServer_ or
 * modbus_ means that side is simulated, and the accessors and link checks decide by that.
 */
#include "apps/orvi-panel/PanelTransports.h"

#include "backends/mqtt/PlantOptions.h"

namespace mervane::panel {

PanelTransports::PanelTransports(const plant::Plant& plant, mqtt::ProblemHandler onProblem)
    : modbus_(modbus::ModbusPlc::forPlant(plant)) {
    if (plant.usesMqtt()) {
        session_ = std::make_shared<mqtt::MqttSession>(mqtt::optionsOf(*plant.server),
                                                       std::move(onProblem));
        mqttServer_ = std::make_unique<mqtt::MqttServer>(session_);
    }
}

CommunicationServer& PanelTransports::server() {
    // The cast gives both branches one type, which the conditional needs to yield a reference.
    return mqttServer_ ? static_cast<CommunicationServer&>(*mqttServer_) : simulation_.server;
}

PlcVariableAccess& PanelTransports::plc() {
    return modbus_ ? static_cast<PlcVariableAccess&>(*modbus_) : simulation_.plc;
}

bool PanelTransports::serverLinkUp() const {
    return session_ == nullptr || session_->connected();
}

bool PanelTransports::plcLinkUp() const {
    return modbus_ == nullptr || modbus_->allLinksUp();
}

void PanelTransports::stop() {
    if (session_) {
        // Without a session there is nothing to stop.
        session_->stop();
    }
}

}  // namespace mervane::panel
