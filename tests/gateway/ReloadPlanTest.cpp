/*
 * Writes a plant's files to a temporary folder, reads them with readGatewayPlant and checks what
 * planReload makes of two such readings, the running plant and an edited one. Edits work on a
 * PlantFiles in memory, which the fixture's read turns into files and then into a GatewayPlant.
 * Both readings use the same folder and file names, so the second overwrites the first, and the
 * comparison can rest only on what the first GatewayPlant already holds.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>

#include "apps/orvi-gateway/ReloadPlan.h"

namespace mervane::gateway {
namespace {

using Stations = std::vector<std::string>;

// The files of a plant: Alpha 1 and Gamma 3 on the endpoint line1, Beta 2 on line2, on MQTT
// and Modbus, with texts of its own.
struct PlantFiles {
    nlohmann::json plant;
    // CSV rows without the header line, five for a machine in the order of rowsOf, so Beta's start
    // at index 5.
    std::vector<std::string> tags;
    std::string texts = "key\t1033\t1031\ngreeting\thello\thallo\n";

    // Builds the five tag rows of one machine, with addresses counted from `at`. With Gamma, 3,
    // line1 and 1000 the second row reads
    // Ch1.Gamma_T_orvi<.mGamma_orvi_datazs3>,line1,1010,220,int16. The last row is at offset 460,
    // so machines sharing an endpoint need starts at least 461 apart to keep their addresses
    // separate.
    static std::vector<std::string> rowsOf(const std::string& designation, int number,
                                           const std::string& endpoint, int at) {
        const std::string base = "Ch1." + designation + "_T_orvi<.m" + designation + "_orvi_";
        const std::string n = std::to_string(number);
        const auto row = [&](const char* piece, int offset, int count) {
            return base + piece + n + ">," + endpoint + "," + std::to_string(at + offset) + "," +
                   std::to_string(count) + ",int16";
        };
        return {row("zustand", 0, 1), row("datazs", 10, 220), row("datazsauf", 230, 1),
                row("datavs", 240, 220), row("datavsauf", 460, 1)};
    }

    PlantFiles() {
        plant = {
            {"language", 1033},
            {"texts", "texts.tsv"},
            {"machines",
             {{{"number", 1}, {"designation", "Alpha"}, {"title", {{"1033", "Press"}}}},
              {{"number", 2}, {"designation", "Beta"}, {"title", {{"1033", "Welder"}}}},
              {{"number", 3}, {"designation", "Gamma"}, {"title", {{"1033", "Oven"}}}}}},
            {"server", {{"kind", "mqtt"}, {"broker", "tcp://127.0.0.1:1883"}, {"clientId", "gw"}}},
            {"plc",
             {{"kind", "modbus"},
              {"tags", "tags.csv"},
              {"endpoints",
               {{"line1", {{"host", "127.0.0.1"}, {"port", 15020}}},
                {"line2", {{"host", "127.0.0.1"}, {"port", 15021}}}}}}}};
        for (const auto& rows : {rowsOf("Alpha", 1, "line1", 0), rowsOf("Beta", 2, "line2", 0),
                                 rowsOf("Gamma", 3, "line1", 1000)}) {
            tags.insert(tags.end(), rows.begin(), rows.end());
        }
    }

    // Leaves the title out and does not create the endpoint, which the caller has to add when it
    // is new. The start is fixed at 2000, so a second machine added on the same endpoint would get
    // the same addresses.
    void addMachine(const std::string& designation, int number, const std::string& endpoint) {
        plant["machines"].push_back({{"number", number}, {"designation", designation}});
        const auto rows = rowsOf(designation, number, endpoint, 2000);
        tags.insert(tags.end(), rows.begin(), rows.end());
    }
    // `index` is the position in the machines array, not the machine's number, and has to point at
    // the machine called `designation`, since the entry and the rows are removed independently.
    void removeMachine(std::size_t index, const std::string& designation) {
        plant["machines"].erase(index);
        // The underscore after the designation keeps a longer name with the same beginning from
        // matching.
        std::erase_if(tags, [&](const std::string& row) {
            return row.find("<.m" + designation + "_") != std::string::npos;
        });
    }
};

struct Expected {
    Stations unchanged;
    Stations removed;
    Stations changed;
    Stations added;
};

struct Case {
    const char* what;
    std::function<void(PlantFiles&)> edit;
    // Refused with a reason holding this, when not empty.
    std::string refusal;
    // Compared only when `refusal` is empty; the refused cases leave it empty.
    Expected plan;
};

class ReloadPlanTest : public ::testing::Test {
  protected:
    ReloadPlanTest() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "reload-plan-XXXXXX").string();
        // mkdtemp writes the generated name into the buffer it is given, so the pattern has to be
        // a writable string and holds the folder's path afterwards.
        folder_ = mkdtemp(pattern.data()) != nullptr ? pattern : "";
    }
    ~ReloadPlanTest() override { std::filesystem::remove_all(folder_); }

    GatewayPlant read(const PlantFiles& files) const {
        const auto write = [this](const std::string& name, const std::string& content) {
            // The stream is a temporary that closes at the end of the statement, so the content is
            // in the file before readGatewayPlant opens it.
            std::ofstream(folder_ + "/" + name, std::ios::binary) << content;
        };
        write("plant.json", files.plant.dump(2));
        std::string tags = "name,endpoint,address,count,type\n";
        for (const std::string& row : files.tags) {
            tags += row + "\n";
        }
        write("tags.csv", tags);
        write("texts.tsv", files.texts);
        // Same content under a second name, so the case that renames the texts differs in the name
        // alone.
        write("other.tsv", files.texts);
        GatewayOptions options;
        options.plantFile = folder_ + "/plant.json";
        return readGatewayPlant(options);
    }

    std::string folder_;
};

TEST_F(ReloadPlanTest, SortsTheMachinesOrRefusesTheFile) {
    const Stations all{"Alpha_Orvi_1", "Beta_Orvi_2", "Gamma_Orvi_3"};
    const std::vector<Case> cases{
        {"the same file", [](PlantFiles&) {}, "", {all, {}, {}, {}}},
        {"a title",
         [](PlantFiles& f) { f.plant["machines"][1]["title"]["1033"] = "Spot welder"; },
         "",
         {{"Alpha_Orvi_1", "Gamma_Orvi_3"}, {}, {"Beta_Orvi_2"}, {}}},
        {"a default written out, which changes the entry as JSON",
         [](PlantFiles& f) { f.plant["machines"][0]["currentMachine"] = 1; },
         "",
         {{"Beta_Orvi_2", "Gamma_Orvi_3"}, {}, {"Alpha_Orvi_1"}, {}}},
        {"a tag row moved",
         [](PlantFiles& f) { f.tags[5 + 1] = PlantFiles::rowsOf("Beta", 2, "line2", 3000)[1]; },
         "",
         {{"Alpha_Orvi_1", "Gamma_Orvi_3"}, {}, {"Beta_Orvi_2"}, {}}},
        {"a machine removed, one added on a new endpoint",
         [](PlantFiles& f) {
             f.removeMachine(2, "Gamma");
             f.plant["plc"]["endpoints"]["line3"] = {{"host", "127.0.0.1"}, {"port", 15022}};
             f.addMachine("Delta", 4, "line3");
         },
         "",
         {{"Alpha_Orvi_1", "Beta_Orvi_2"}, {"Gamma_Orvi_3"}, {}, {"Delta_Orvi_4"}}},
        {"an endpoint only a changed machine uses",
         [](PlantFiles& f) {
             f.plant["plc"]["endpoints"]["line2"]["port"] = 15030;
             // Puts Beta among the changed machines; it is the only one on line2, so no unchanged
             // machine depends on the old port.
             f.plant["machines"][1]["title"]["1033"] = "Spot welder";
         },
         "",
         {{"Alpha_Orvi_1", "Gamma_Orvi_3"}, {}, {"Beta_Orvi_2"}, {}}},
        {"an endpoint an unchanged machine uses",
         [](PlantFiles& f) {
             f.plant["plc"]["endpoints"]["line1"]["timeoutMs"] = 500;
             // Alpha changes as well, but Gamma stays unchanged on line1, and one such machine is
             // enough for a refusal.
             f.plant["machines"][0]["title"]["1033"] = "Big press";
         },
         "the endpoint line1 changed, which Gamma_Orvi_3 still uses unchanged",
         {}},
        {"the language",
         [](PlantFiles& f) { f.plant["language"] = 1031; },
         "\"language\" changed from 1033 to 1031",
         {}},
        {"the texts' name",
         [](PlantFiles& f) { f.plant["texts"] = "other.tsv"; },
         "\"texts\" names another file",
         {}},
        {"the texts' content",
         [](PlantFiles& f) { f.texts += "farewell\tbye\ttschüss\n"; },
         "texts.tsv changed",
         {}},
        {"the server",
         [](PlantFiles& f) { f.plant["server"]["broker"] = "tcp://127.0.0.1:1884"; },
         "\"server\" changed",
         {}},
        {"the console",
         [](PlantFiles& f) { f.plant["http"] = {{"listen", "127.0.0.1:8481"}}; },
         "\"http\" changed",
         {}},
        {"the kind of PLC",
         [](PlantFiles& f) {
             f.plant["plc"] = {{"kind", "sim"}};
         },
         "\"plc.kind\" changed",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PlantFiles files;
        const GatewayPlant running = read(files);
        PlantFiles edited;
        c.edit(edited);
        const GatewayPlant next = read(edited);
        if (!c.refusal.empty()) {
            try {
                planReload(running, next);
                // Reached only when planReload returns; an exception of another type leaves the
                // test body and fails it there.
                ADD_FAILURE() << "not refused";
            } catch (const ReloadRefused& refused) {
                EXPECT_NE(std::string(refused.what()).find(c.refusal), std::string::npos)
                    << refused.what();
            }
            continue;
        }
        const ReloadPlan plan = planReload(running, next);
        EXPECT_EQ(plan.unchanged, c.plan.unchanged);
        EXPECT_EQ(plan.removed, c.plan.removed);
        EXPECT_EQ(plan.changed, c.plan.changed);
        EXPECT_EQ(plan.added, c.plan.added);
    }
}

// The built-in simulation's programs are made at start, for the machines of that file.
TEST_F(ReloadPlanTest, NoMachineStartsOnTheBuiltInSimulationWhileItRuns) {
    PlantFiles files;
    files.plant.erase("server");
    const GatewayPlant running = read(files);
    PlantFiles fewer = files;
    fewer.removeMachine(2, "Gamma");
    EXPECT_EQ(planReload(running, read(fewer)).removed, Stations{"Gamma_Orvi_3"});
    PlantFiles more = files;
    // Delta goes on the existing endpoint line2, so a new endpoint cannot be the cause of the
    // refusal. In the table above, where the plant names a server, an added machine is accepted.
    more.addMachine("Delta", 4, "line2");
    EXPECT_THROW(planReload(running, read(more)), ReloadRefused);
}

}  // namespace
}  // namespace mervane::gateway
