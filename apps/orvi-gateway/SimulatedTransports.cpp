#include "apps/orvi-gateway/SimulatedTransports.h"

namespace mervane::gateway {

SimulatedTransports::SimulatedTransports(const plant::Plant& plant, hosting::SimulatedTiming timing)
    : plant_(&backend_.server, &backend_.plc, hosting::stationVariablesOf(plant.machines), timing) {
    // The controls run on other threads than the plant's programs.
    backend_.server.setQueuedDelivery(true);
    plant_.prepare();
}

}  // namespace mervane::gateway
