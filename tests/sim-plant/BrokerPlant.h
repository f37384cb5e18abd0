#pragma once

#include <chrono>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "hosting/simulation/BlockRule.h"
#include "modbus/SimPlantFolder.h"
#include "mqtt/MqttTestBroker.h"
#include "support/Blocks.h"
#include "support/PeerProcess.h"

namespace mervane::simplant::test {

// A private broker and the two-machine plant of SimPlantFolder with a `server` section on that
// broker (client id "panel"); `withPlc` keeps its Modbus PLC on a free port. The broker keeps
// its retained messages across a restart.
struct BrokerPlant {
    explicit BrokerPlant(bool withPlc) {
        std::string plant = R"({ "machines": [
              { "number": 1, "designation": "Alpha", "title": { "1033": "Press" } },
              { "number": 2, "designation": "Beta", "title": { "1033": "Welder" } } ],
            "server": { "kind": "mqtt", "broker": ")" +
                            broker.uri() + R"(", "clientId": "panel" })";
        if (withPlc) {
            const std::string endpoint =
                R"("host": "127.0.0.1", "port": )" + std::to_string(folder.port);
            plant += R"(, "plc": { "kind": "modbus", "tags": "tags.csv", "endpoints": {
              "line1": { )" +
                     endpoint + R"(, "unit": 1 },
              "line2": { )" +
                     endpoint + R"(, "unit": 2 } } })";
        }
        folder.write("plant.json", plant + "}");
    }

    // The command line of orvi-sim on this plant.
    std::vector<std::string> simArguments(const std::string& offerSeconds,
                                          const std::string& produceSeconds) const {
        return {ORVI_SIM,     "--plant",           folder.plant(), "--offer-seconds",
                offerSeconds, "--produce-seconds", produceSeconds};
    }

    static testing::MqttTestBroker::Config keepingRetained() {
        testing::MqttTestBroker::Config config;
        config.persistence = true;
        return config;
    }

    testing::MqttTestBroker broker{keepingRetained()};
    modbus::test::SimPlantFolder folder;
};

// The counts line orvi-sim prints on `counts`.
inline nlohmann::json countsOf(testing::PeerProcess& sim) {
    sim.send("counts");
    return nlohmann::json::parse(sim.readLine(std::chrono::seconds(2)));
}

// Asks for the counts until `done` holds of them or `bound` passes; the last ones seen.
template <typename Condition>
nlohmann::json countsWhen(testing::PeerProcess& sim, Condition done,
                          std::chrono::milliseconds bound = std::chrono::seconds(5)) {
    const auto until = std::chrono::steady_clock::now() + bound;
    nlohmann::json seen = countsOf(sim);
    while (!done(seen) && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        seen = countsOf(sim);
    }
    return seen;
}

}  // namespace mervane::simplant::test
