#pragma once

#include "backends/mqtt/MqttOptions.h"
#include "plant/Plant.h"

namespace mervane::mqtt {

// The MQTT connection that a plant file's `server` section names, as every program uses it.
MqttOptions optionsOf(const plant::ServerSection& server);

}  // namespace mervane::mqtt
