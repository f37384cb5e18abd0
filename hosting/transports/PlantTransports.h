#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include "backends/modbus/ModbusPlc.h"
#include "backends/mqtt/MqttServer.h"
#include "backends/mqtt/MqttSession.h"
#include "backends/sim/SimBackend.h"
#include "hosting/reports/FoldingSink.h"
#include "hosting/simulation/SimulatedPlant.h"
#include "hosting/station/StationView.h"
#include "plant/Plant.h"

namespace mervane::hosting {

// A transport the plant file names that cannot run; refused at start (status 2).
class UnsupportedTransport : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Where the controls run: on the thread that also runs the simulated plant's programs (the Qt
// panel), or on threads of their own (the gateway), which makes the simulated server deliver
// its notifications through the controls' executors.
enum class ControlThreads { Shared, Own };

// The communication server and PLC that every control of a process shares, made in one place
// from the plant's `server` and `plc` sections: MQTT for an `mqtt` server, Modbus TCP for a
// `modbus` PLC, the built-in simulation for a side that the plant leaves out or names `sim`,
// with the simulated plant's programs on the simulated sides. With MQTT, every station's view
// goes to its `Panel` topic and the host's error reports can go to the `reports` topic.
//
//     PlantTransports transports(plant, onProblem, ControlThreads::Own);   // may throw
//     ... controls on transports.server() and transports.plc() ...
//     transports.show(view);                  // a station's view changed
//     transports.stop();                      // once every control has ended
class PlantTransports {
  public:
    // Connects the real sides at once (in the background); `onProblem` hears of the MQTT
    // session's problems on the session's own thread. Fails with an UnsupportedTransport naming
    // the section when the plant's server options cannot work.
    PlantTransports(const plant::Plant& plant, mqtt::ProblemHandler onProblem,
                    ControlThreads threads, SimulatedTiming timing = {});
    // Stops as `stop` does.
    ~PlantTransports();
    PlantTransports(const PlantTransports&) = delete;
    PlantTransports& operator=(const PlantTransports&) = delete;

    CommunicationServer& server();
    PlcVariableAccess& plc();
    bool simulatedServer() const { return mqttServer_ == nullptr; }
    bool simulatedPlc() const { return modbus_ == nullptr; }
    // The simulated world of the simulated sides, and the programs that run in it; the
    // programs are null when both sides are real. The host runs their cycles at their pace.
    sim::SimBackend& simulation() { return simulation_; }
    SimulatedPlant* simulatedPlant() { return simulatedPlant_.get(); }
    // The Modbus connections, for a PLC of the plant read again while the host runs.
    modbus::ModbusLinks& modbusLinks() { return modbusLinks_; }
    // The MQTT session, or null on the simulated server.
    mqtt::MqttSession* session() { return session_.get(); }

    // Hands a station's view to the dashboards: on MQTT its `Panel` topic (published when a
    // field of it changed). From any thread.
    void show(const StationView& view);
    // The `reports` topic as a sink for the host's (folded) reports; nothing without MQTT.
    ErrorSink reportsTopic();

    // The clean stop, once the controls have ended: each station's last `Panel` and `online`
    // false on MQTT. A second call does nothing.
    void stop();

  private:
    sim::SimBackend simulation_;
    modbus::ModbusLinks modbusLinks_;
    std::unique_ptr<modbus::ModbusPlc> modbus_;
    std::shared_ptr<mqtt::MqttSession> session_;
    std::unique_ptr<mqtt::MqttServer> mqttServer_;
    std::unique_ptr<SimulatedPlant> simulatedPlant_;
    // So that a view and its links never overtake a later one of the same station.
    std::mutex showing_;
};

// The `Panel` topic's display of a station's view.
mqtt::StationDisplay panelDisplay(const StationView& view);

}  // namespace mervane::hosting
