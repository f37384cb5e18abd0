/*
 * Writes the files a test plant needs into its temporary folder: one plant description for the
 * simulator, one for the gateway, and a tag table that both refer to. The fixed machine list
 * drives all three, so names, numbers and endpoints agree across them. Everything is written in
 * the constructor, so processes may be started on the paths as soon as the object exists, and only
 * while it lives.
 */
#include "hostile/HostilePlant.h"

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

namespace mervane::hostile {

const std::vector<Machine>& HostilePlant::machines() {
    // The endpoint names must match the keys under "endpoints" in `plantFile`.
    static const std::vector<Machine> all{{"Alpha", 1, "line1"},   {"Beta", 2, "line1"},
                                          {"Gamma", 3, "line1"},   {"Delta", 4, "line2"},
                                          {"Epsilon", 5, "line2"}, {"Zeta", 6, "line2"}};
    return all;
}

HostilePlant::HostilePlant(int brokerPort, int line1Port, int line2Port, int proxyPort) {
    write("sim.json", plantFile(brokerPort, line1Port, line2Port));
    write("gateway.json", plantFile(brokerPort, line1Port, proxyPort));
    std::string tags = "name,endpoint,address,count,type\n";
    std::map<std::string, int> base;
    for (const Machine& machine : machines()) {
        const std::string name =
            "Ch1." + machine.designation + "_T_orvi<.m" + machine.designation + "_orvi_";
        const std::string number = std::to_string(machine.number);
        // A first lookup yields 0, so each endpoint counts its addresses from 0: Alpha 0, Beta
        // 461, Gamma 922, then Delta 0 again on line2.
        const int at = base[machine.endpoint];
        // The last row below sits at offset 460, so 461 is the smallest step that keeps machines
        // from overlapping.
        base[machine.endpoint] += 461;
        const auto row = [&](const std::string& piece, int offset, int count) {
            // Beta's `datazsauf` becomes
            // `Ch1.Beta_T_orvi<.mBeta_orvi_datazsauf2>,line1,691,1,int16`, with 691 being 461 +
            // 230.
            tags += name + piece + number + ">," + machine.endpoint + "," +
                    std::to_string(at + offset) + "," + std::to_string(count) + ",int16\n";
        };
        row("zustand", 0, 1);
        row("datazs", 10, 220);
        row("datazsauf", 230, 1);
        row("datavs", 240, 220);
        row("datavsauf", 460, 1);
    }
    write("tags.csv", tags);
}

void HostilePlant::write(const std::string& name, const std::string& content) const {
    // The temporary stream closes at the end of the statement, so the content is flushed before
    // the next step.
    std::ofstream(path(name), std::ios::binary) << content;
}

std::string HostilePlant::plantFile(int brokerPort, int line1Port, int line2Port) const {
    nlohmann::json machines = nlohmann::json::array();
    for (const Machine& machine : HostilePlant::machines()) {
        machines.push_back({{"number", machine.number},
                            {"designation", machine.designation},
                            {"title", {{"1033", machine.designation}}}});
    }
    const auto endpoint = [](int port) {
        return nlohmann::json{{"host", "127.0.0.1"}, {"port", port}, {"unit", 1}};
    };
    return nlohmann::json{
        {"machines", machines},
        {"server",
         {{"kind", "mqtt"},
          {"broker", "tcp://127.0.0.1:" + std::to_string(brokerPort)},
          {"clientId", "gateway"}}},
        {"plc",
         {{"kind", "modbus"},
          {"tags", "tags.csv"},
          {"endpoints", {{"line1", endpoint(line1Port)}, {"line2", endpoint(line2Port)}}}}}}
        .dump(2);
}

}  // namespace mervane::hostile
