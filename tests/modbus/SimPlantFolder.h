/*
 * Creating a SimPlantFolder writes a complete Modbus plant, plant.json and its tags.csv, into a
 * temporary folder. The port is picked once and written for both endpoints, so the unit alone
 * tells the machines apart. Tests pass on plant() as the path, may replace a file with write(),
 * and name machine 1's variables with alpha().
 */
#pragma once

#include <fstream>
#include <string>

#include "TemporaryFolder.h"
#include "plant/Plant.h"
#include "support/FreePort.h"

namespace mervane::modbus::test {

// A plant of two machines on one free loopback port: Alpha 1 on unit 1 (endpoint line1), Beta 2
// on unit 2 (endpoint line2), each in the layout of orvi-plc at base 0.
struct SimPlantFolder {
    // The constructor's body needs both the folder and the port, which are ready by then as member
    // initializers.
    script::TemporaryFolder folder;
    int port = testing::freeLoopbackPort();

    SimPlantFolder() {
        const std::string endpoint = "\"host\": \"127.0.0.1\", \"port\": " + std::to_string(port);
        write("plant.json", R"({ "machines": [
              { "number": 1, "designation": "Alpha", "title": { "1033": "Press" } },
              { "number": 2, "designation": "Beta", "title": { "1033": "Welder" } } ],
            "plc": { "kind": "modbus", "tags": "tags.csv", "endpoints": {
              "line1": { )" + endpoint +
                                R"(, "unit": 1 },
              "line2": { )" + endpoint +
                                R"(, "unit": 2 } } } })");
        std::string tags = "name,endpoint,address,count,type\n";
        for (const auto& [designation, number, endpoint] :
             {std::tuple{"Alpha", "1", "line1"}, std::tuple{"Beta", "2", "line2"}}) {
            // For Alpha and zustand the finished name is Ch1.Alpha_T_orvi<.mAlpha_orvi_zustand1>.
            const std::string base = std::string("Ch1.") + designation + "_T_orvi<.m" + designation;
            const std::string at = std::string(",") + endpoint + ",";
            // The ranges do not overlap: the block at 10 ends at 229 and the one at 240 ends at
            // 459. Both machines use the same addresses, on different units.
            tags += base + "_orvi_zustand" + number + ">" + at + "0,1,int16\n";
            tags += base + "_orvi_datazs" + number + ">" + at + "10,220,int16\n";
            tags += base + "_orvi_datazsauf" + number + ">" + at + "230,1,int16\n";
            tags += base + "_orvi_datavs" + number + ">" + at + "240,220,int16\n";
            tags += base + "_orvi_datavsauf" + number + ">" + at + "460,1,int16\n";
        }
        write("tags.csv", tags);
    }

    std::string path(const std::string& name) const { return folder.path() + "/" + name; }
    std::string plant() const { return path("plant.json"); }
    void write(const std::string& name, const std::string& content) const {
        // The stream is a temporary, so the file is flushed and closed when the statement ends and
        // can be read right after. An existing file is replaced.
        std::ofstream(path(name), std::ios::binary) << content;
    }
};

// The names of machine Alpha 1's variables.
inline std::string alpha(const std::string& piece) {
    // The piece comes without its prefix: alpha("datazs") gives the name ending in _orvi_datazs1>.
    return "Ch1.Alpha_T_orvi<.mAlpha_orvi_" + piece + "1>";
}

}  // namespace mervane::modbus::test
