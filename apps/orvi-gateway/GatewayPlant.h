#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "apps/orvi-gateway/GatewayOptions.h"
#include "apps/orvi-gateway/StartRefused.h"
#include "hosting/texts/TextDatabase.h"
#include "plant/Plant.h"

namespace mervane::gateway {

// The plant file as the gateway runs it: the plant with its tag table, the file's JSON (which a
// reload compares machine by machine) and the texts the controls use.
struct GatewayPlant {
    plant::Plant plant;
    nlohmann::json document;
    // The texts file in use (`--texts`, else the plant's, else the shipped one) and its content.
    std::string textsFile;
    std::string textsContent;
    // That file's database with every machine's title in it.
    textdb::TextDatabase texts;
};

// Reads the plant file of `options` with its tag table and texts; fails with a StartRefused
// naming the file and the reason.
GatewayPlant readGatewayPlant(const GatewayOptions& options);

}  // namespace mervane::gateway
