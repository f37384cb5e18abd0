#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "apps/orvi-gateway/PlantRunner.h"
#include "apps/orvi-gateway/Transports.h"
#include "backends/modbus/ModbusPlc.h"
#include "backends/mqtt/MqttServer.h"
#include "backends/mqtt/MqttSession.h"
#include "backends/sim/SimBackend.h"

namespace mervane::gateway {

// The plant's real transports: the MQTT server, the Modbus PLC or both, each beside the
// simulated other half when the plant names only one. With MQTT, every station's display goes
// to its `Panel` topic (with whether the server and PLC links are up right now), every folded
// error report to the `reports` topic, and the session's own problems (a refused login, a
// connection taken over) to the process's error reports.
class PlantTransports final : public Transports {
  public:
    // How often the links of the `Panel` topic (and the sockets' TCP_NODELAY) are looked at
    // again while no display changes.
    static constexpr std::chrono::milliseconds LinkCheckPeriod{1000};

    // `plant` must name an MQTT server or a Modbus PLC.
    explicit PlantTransports(const plant::Plant& plant, hosting::SimulatedTiming timing = {});
    ~PlantTransports() override;

    CommunicationServer& server() override;
    PlcVariableAccess& plc() override;
    void start() override;
    void stop() override;
    headless::DisplayObserver stationDisplays() override;
    headless::ErrorSink errorReports() override;

  private:
    bool plcLinksUp() const;
    mqtt::StationDisplay panelOf(const headless::StationDisplay& display) const;
    void show(const headless::StationDisplay& display);
    void runLinkCheck();

    sim::SimBackend simulation_;
    std::shared_ptr<mqtt::MqttSession> session_;
    std::unique_ptr<mqtt::MqttServer> mqttServer_;
    std::unique_ptr<modbus::ModbusPlc> modbus_;
    std::unique_ptr<hosting::SimulatedPlant> simulatedHalf_;
    std::unique_ptr<PlantRunner> runner_;

    // The last display of each station, shown again with the links of the moment.
    std::mutex mutex_;
    std::condition_variable stopped_;
    bool stopping_ = false;
    std::map<std::string, headless::StationDisplay> displays_;
    std::thread linkCheck_;
};

}  // namespace mervane::gateway
