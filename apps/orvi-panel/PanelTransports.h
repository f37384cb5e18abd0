#pragma once

#include <memory>

#include "backends/modbus/ModbusPlc.h"
#include "backends/mqtt/MqttServer.h"
#include "backends/mqtt/MqttSession.h"
#include "backends/sim/SimBackend.h"
#include "plant/Plant.h"

namespace mervane::panel {

// The communication server and the PLC that the panel's controls use, as the plant file names
// them: MQTT for an `mqtt` server and Modbus TCP for a `modbus` PLC, the built-in simulation
// for a side that the plant leaves out or names `sim`. One MQTT session serves the whole process.
class PanelTransports {
  public:
    // Connects the real sides at once (in the background); `onProblem` hears of the MQTT
    // session's problems on the session's own thread. Fails with a `Failure` when the server
    // options cannot work.
    PanelTransports(const plant::Plant& plant, mqtt::ProblemHandler onProblem);

    CommunicationServer& server();
    PlcVariableAccess& plc();
    // The simulated world: both sides when both are simulated, else the one that is.
    sim::SimBackend& simulation() { return simulation_; }
    bool simulatedServer() const { return mqttServer_ == nullptr; }
    bool simulatedPlc() const { return modbus_ == nullptr; }
    // The MQTT session, or null on the simulated server.
    mqtt::MqttSession* session() { return session_.get(); }

    // Whether the side holds a working connection right now; a simulated side always does.
    bool serverLinkUp() const;
    bool plcLinkUp() const;

    // The clean stop of the MQTT session (`online` false), once the controls have ended.
    void stop();

  private:
    sim::SimBackend simulation_;
    std::unique_ptr<modbus::ModbusPlc> modbus_;
    std::shared_ptr<mqtt::MqttSession> session_;
    std::unique_ptr<mqtt::MqttServer> mqttServer_;
};

}  // namespace mervane::panel
