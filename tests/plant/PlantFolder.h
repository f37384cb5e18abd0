#pragma once

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "TemporaryFolder.h"
#include "plant/Plant.h"

namespace mervane::plant {

// A plant file and its tag table in a fresh folder: one machine Alpha 1 on the endpoint line1,
// its five variables in the example layout. Tests change either before loading.
struct PlantFolder {
    script::TemporaryFolder folder;
    nlohmann::json plant = nlohmann::json::parse(R"({
      "language": 1031,
      "machines": [ { "number": 1, "currentMachine": 1, "designation": "Alpha",
                      "title": { "1031": "Presse", "1033": "Press" } } ],
      "plc": { "kind": "modbus", "tags": "tags.csv",
               "endpoints": { "line1": { "host": "127.0.0.1", "port": 15020 } } }
    })");
    std::string tags =
        "name,endpoint,address,count,type\n"
        "Ch1.Alpha_T_orvi<.mAlpha_orvi_zustand1>,line1,0,1,int16\n"
        "Ch1.Alpha_T_orvi<.mAlpha_orvi_datazs1>,line1,10,220,int16\n"
        "Ch1.Alpha_T_orvi<.mAlpha_orvi_datazsauf1>,line1,230,1,int16\n"
        "Ch1.Alpha_T_orvi<.mAlpha_orvi_datavs1>,line1,240,220,int16\n"
        "Ch1.Alpha_T_orvi<.mAlpha_orvi_datavsauf1>,line1,460,1,int16\n";

    std::string path(const std::string& name) const { return folder.path() + "/" + name; }

    void write(const std::string& name, const std::string& content) const {
        std::ofstream(path(name), std::ios::binary) << content;
    }

    Plant load(LoadOptions options = {}) const {
        write("plant.json", plant.dump(2));
        write("tags.csv", tags);
        return loadPlant(path("plant.json"), options);
    }
};

}  // namespace mervane::plant
