/*
 * Chooses the server and the PLC for a plant and hands them out behind their common interfaces.
 * The constructor makes the real sides first, then fills each remaining side with the simulation
 * and its programs. A null `mqttServer_` or `modbus_` is what marks a side as simulated, for the
 * accessors as well as for the host.
 */
#include "hosting/transports/PlantTransports.h"

#include <algorithm>

#include "backends/mqtt/PlantOptions.h"
#include "base/Failure.h"
#include "hosting/simulation/BlockRule.h"

namespace mervane::hosting {
namespace {

// The element count of a machine's largest block variable: its tags on a Modbus PLC (each at
// least a block), a block of the simulated plant otherwise.
std::size_t largestBlock(const plant::Plant& plant, const plant::Machine& machine) {
    // The starting value is also the lower limit: a shorter tag does not reduce it.
    std::size_t largest = BlockElements;
    if (plant.usesModbus()) {
        const StationVariables variables = stationVariables(machine.designation, machine.number);
        for (const plant::Tag& tag : plant.plc->tags) {
            if (tag.name == variables.datazs || tag.name == variables.datavs) {
                largest = std::max(largest, static_cast<std::size_t>(tag.count));
            }
        }
    }
    return largest;
}

}  // namespace

// `modbusLinks_` is declared before `modbus_`, so it is already constructed when it is passed on
// here.
PlantTransports::PlantTransports(const plant::Plant& plant, mqtt::ProblemHandler onProblem,
                                 ControlThreads threads, SimulatedTiming timing)
    : modbus_(plant.usesModbus() ? std::make_unique<modbus::ModbusPlc>(*plant.plc, modbusLinks_)
                                 : nullptr) {
    if (plant.usesMqtt()) {
        try {
            session_ = std::make_shared<mqtt::MqttSession>(mqtt::optionsOf(*plant.server),
                                                           std::move(onProblem));
        } catch (const Failure& refused) {
            // Gives refused options the type the host expects for a transport that cannot run,
            // with the plant file and section in front.
            throw UnsupportedTransport(plant.file + ": server: " + refused.description());
        }
        mqttServer_ = std::make_unique<mqtt::MqttServer>(session_);
        for (const plant::Machine& machine : plant.machines) {
            session_->setLargestBlock(machine.stationId, largestBlock(plant, machine));
        }
    }
    // Must follow the MQTT part: until `mqttServer_` is set, the server counts as simulated.
    if (simulatedServer() || simulatedPlc()) {
        simulation_.server.setQueuedDelivery(threads == ControlThreads::Own);
        // A null pointer leaves out that half, so an MQTT plant without a Modbus PLC runs only the
        // PLC programs.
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
    // The two branches have different types; the cast to the shared base lets the expression yield
    // a reference to either.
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
    // The sink holds its own share of the session, which therefore lives as long as the sink, even
    // beyond this object. A record that was not repeated goes out without a count.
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

// The block counts and `stopped` are not passed on; a terminated control shows here only by the
// state 0 and black lamp of `stoppedView`.
mqtt::StationDisplay panelDisplay(const StationView& view) {
    return mqtt::StationDisplay{view.state, lampName(view.lamp), view.comm,
                                view.error, view.links.server,   view.links.plc};
}

}  // namespace mervane::hosting
