#include "apps/orvi-gateway/Transports.h"

#include "apps/orvi-gateway/PlantTransports.h"
#include "apps/orvi-gateway/SimulatedTransports.h"

namespace mervane::gateway {

// The one place that picks the transports of a plant: the built-in simulation, or the plant's
// MQTT server and Modbus PLC, each beside the simulated other half when only one is named.
std::unique_ptr<Transports> makeTransports(const plant::Plant& plant) {
    if (plant.usesMqtt() || plant.usesModbus()) {
        return std::make_unique<PlantTransports>(plant);
    }
    return std::make_unique<SimulatedTransports>(plant);
}

}  // namespace mervane::gateway
