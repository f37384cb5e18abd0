#include "apps/orvi-gateway/Transports.h"

#include "apps/orvi-gateway/SimulatedTransports.h"

namespace mervane::gateway {

// The one place that picks the transports of a plant. The real transports plug in here: an
// MQTT server and a Modbus PLC, each beside the simulated other half.
std::unique_ptr<Transports> makeTransports(const plant::Plant& plant) {
    if (plant.usesMqtt()) {
        throw UnsupportedTransport(plant.file +
                                   ": server.kind \"mqtt\" is not built into this gateway yet");
    }
    if (plant.usesModbus()) {
        throw UnsupportedTransport(plant.file +
                                   ": plc.kind \"modbus\" is not built into this gateway yet");
    }
    return std::make_unique<SimulatedTransports>(plant);
}

}  // namespace mervane::gateway
