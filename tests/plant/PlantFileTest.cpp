/*
 * Writes a small plant folder to disk, loads it with loadPlant and checks either the Plant that
 * comes back or the text of the PlantError. PlantFolder keeps the plant file as JSON and the tag
 * table as text, and a test edits these in memory. Its load then writes both files and reads them
 * back, so edits count only when made before that call. The parameterized cases each spoil a plant
 * that otherwise loads and name the key path and reason expected; the single tests after them
 * cover defaults, options, warnings and files that cannot be parsed.
 */
#include <gtest/gtest.h>

#include <functional>

#include "PlantFolder.h"
#include "plant/PlantError.h"

namespace mervane::plant {
namespace {

using nlohmann::json;

// The message of the refusal of `folder`'s plant; empty when it loads.
std::string refusal(const PlantFolder& folder) {
    // Only PlantError is turned into text. Another exception type leaves this function and fails
    // the test, so a refusal that escapes as a parser or conversion error is noticed.
    try {
        folder.load();
    } catch (const PlantError& error) {
        return error.what();
    }
    return "";
}

// The smallest MQTT server section the cases start from: with no topic prefix, login or TLS files,
// each case adds or removes just the key it is about. Every call parses a new value, so changes do
// not carry over.
json mqttServer() {
    return json::parse(R"({ "kind": "mqtt", "broker": "tcp://127.0.0.1:18830",
                            "clientId": "panel-1" })");
}

// One way to spoil the plant and the refusal it must lead to.
struct Refusal {
    // Also becomes the test's name once its other characters are replaced, so two cases must still
    // differ after that; GoogleTest rejects duplicate names.
    const char* what;
    // Runs on a fresh PlantFolder before anything is written, and may edit the JSON, the tag table
    // or both.
    std::function<void(PlantFolder&)> change;
    // The key path and reason that the message names, after "<folder>/plant.json: ".
    const char* message;
};

class PlantFileRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(PlantFileRefusal, NamesFileKeyAndReason) {
    PlantFolder folder;
    GetParam().change(folder);
    const std::string message = refusal(folder);
    // Searching backwards from position 0 can only match at the very start, so this is a test for
    // a prefix.
    EXPECT_EQ(message.rfind(folder.path("plant.json") + ": ", 0), 0u) << message;
    // A part of the message is enough, which lets a case leave out a tail that holds the temporary
    // folder's path.
    EXPECT_NE(message.find(GetParam().message), std::string::npos) << message;
}

// The reference points into the machines array and may dangle once the array grows, so fetch it
// again after a push_back.
json& machine(PlantFolder& f, int i = 0) {
    return f.plant["machines"][i];
}
json& line1(PlantFolder& f) {
    return f.plant["plc"]["endpoints"]["line1"];
}

// Order matters where a change breaks more than one rule: the message expected is that of the
// check that comes first. A renamed machine, for instance, no longer matches the tag table's
// variable names, yet the designation is what gets refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlantFileRefusal,
    ::testing::Values(
        Refusal{"not JSON", [](PlantFolder& f) { f.plant = "x"; }, "the file: must be an object"},
        Refusal{"unknown key", [](PlantFolder& f) { f.plant["colour"] = 1; },
                "colour: unknown key"},
        Refusal{"unknown endpoint key", [](PlantFolder& f) { line1(f)["speed"] = 1; },
                "plc.endpoints.line1.speed: unknown key"},
        Refusal{"maxRead too big", [](PlantFolder& f) { line1(f)["maxRead"] = 126; },
                "plc.endpoints.line1.maxRead: must be a whole number from 1 to 125, not 126"},
        Refusal{"maxWrite a text", [](PlantFolder& f) { line1(f)["maxWrite"] = "100"; },
                "plc.endpoints.line1.maxWrite: must be a whole number from 1 to 123"},
        Refusal{"port not whole", [](PlantFolder& f) { line1(f)["port"] = 502.5; },
                "plc.endpoints.line1.port: must be a whole number from 1 to 65535"},
        Refusal{"word order", [](PlantFolder& f) { line1(f)["wordOrder"] = "middle"; },
                "plc.endpoints.line1.wordOrder: must be \"high-first\" or \"low-first\""},
        Refusal{"host missing", [](PlantFolder& f) { line1(f).erase("host"); },
                "plc.endpoints.line1.host: missing (required)"},
        Refusal{"plc kind", [](PlantFolder& f) { f.plant["plc"]["kind"] = "profinet"; },
                "plc.kind: must be \"sim\" or \"modbus\""},
        Refusal{"tags missing", [](PlantFolder& f) { f.plant["plc"].erase("tags"); },
                "plc.tags: missing (required)"},
        Refusal{"endpoint unused",
                [](PlantFolder& f) {
                    // A host is all an endpoint must give, as the other settings have defaults, so
                    // the only thing wrong with line2 is that no row of the tag table uses it.
                    f.plant["plc"]["endpoints"]["line2"] = json{{"host", "127.0.0.1"}};
                },
                "plc.endpoints.line2: no tag of"},
        Refusal{"int32 with maxRead 1",
                [](PlantFolder& f) {
                    // 1 lies within the allowed 1 to 125, so the range check passes. The limit
                    // fails only against the added row, since an int32 fills two 16-bit registers
                    // and may not be split over two reads.
                    line1(f)["maxRead"] = 1;
                    f.tags += "Ch1.Extra,line1,500,1,int32\n";
                },
                "plc.endpoints.line1.maxRead: must be at least 2 for the int32 tag Ch1.Extra"},
        Refusal{"int32 with maxWrite 1",
                [](PlantFolder& f) {
                    // The same rule for writing: 1 is within 1 to 123 but too small for both
                    // registers of an int32.
                    line1(f)["maxWrite"] = 1;
                    f.tags += "Ch1.Extra,line1,500,1,int32\n";
                },
                "plc.endpoints.line1.maxWrite: must be at least 2"},
        Refusal{"no machines", [](PlantFolder& f) { f.plant["machines"] = json::array(); },
                "machines: must be a list of at least one machine"},
        Refusal{"number missing", [](PlantFolder& f) { machine(f).erase("number"); },
                "machines[0].number: missing (required)"},
        Refusal{"number too big", [](PlantFolder& f) { machine(f)["number"] = 40000; },
                "machines[0].number: must be a whole number from -32768 to 32767"},
        Refusal{"number with a fraction", [](PlantFolder& f) { machine(f)["number"] = 1.5; },
                "machines[0].number: must be a whole number from -32768 to 32767"},
        // A number beyond every integer is refused, not converted first.
        Refusal{"number beyond every integer", [](PlantFolder& f) { machine(f)["number"] = 1e300; },
                "machines[0].number: must be a whole number from -32768 to 32767"},
        Refusal{"language far below zero", [](PlantFolder& f) { f.plant["language"] = -3e9; },
                "language: must be a whole number from 0 to 65535"},
        Refusal{"designation missing", [](PlantFolder& f) { machine(f).erase("designation"); },
                "machines[0].designation: missing (required)"},
        Refusal{"designation empty", [](PlantFolder& f) { machine(f)["designation"] = ""; },
                "machines[0].designation: must not be empty"},
        Refusal{"designation control", [](PlantFolder& f) { machine(f)["designation"] = "A\tB"; },
                "machines[0].designation: holds a control character"},
        Refusal{"designation too long",
                [](PlantFolder& f) { machine(f)["designation"] = std::string(250, 'x'); },
                "machines[0].designation: too long for a file name"},
        Refusal{"designation with comma on modbus",
                [](PlantFolder& f) { machine(f)["designation"] = "A,B"; },
                "machines[0].designation: holds ',' or '\"', which a tag table name cannot"},
        Refusal{"designation with a newline",
                [](PlantFolder& f) { machine(f)["designation"] = "A\nB"; },
                "machines[0].designation: holds a control character"},
        Refusal{"title a text", [](PlantFolder& f) { machine(f)["title"] = "Presse"; },
                "machines[0].title: must be an object"},
        Refusal{"title not a text",
                [](PlantFolder& f) {
                    // Nested braces with a text first make a JSON object, here {"1031": 7}, so the
                    // title passes as an object and its entry is refused.
                    machine(f)["title"] = {{"1031", 7}};
                },
                "machines[0].title.1031: must be a text"},
        Refusal{"title language",
                [](PlantFolder& f) {
                    machine(f)["title"] = {{"de", "x"}};
                },
                "machines[0].title.de: must be a language number"},
        Refusal{"shared station", [](PlantFolder& f) { f.plant["machines"].push_back(machine(f)); },
                "machines[1].designation: the station identifier Alpha_Orvi_1 is also the one of "
                "machines[0]"},
        Refusal{"shared log file",
                [](PlantFolder& f) {
                    // The station identifiers differ, a/b_Orvi_1 and a_b_Orvi_1, so that check
                    // lets both through. The log file name turns '/' into '_', and both machines
                    // end up at Orvi-a_b_1.log.
                    machine(f)["designation"] = "a/b";
                    f.plant["machines"].push_back(machine(f));
                    // Fetched only after the push_back, and by its index, so that the copy is
                    // renamed and the first machine keeps its '/'.
                    machine(f, 1)["designation"] = "a_b";
                },
                "machines[1].designation: the log file Orvi-a_b_1.log is also the one of "
                "machines[0]"},
        Refusal{"server kind",
                [](PlantFolder& f) {
                    f.plant["server"] = {{"kind", "amqp"}};
                },
                "server.kind: must be \"sim\" or \"mqtt\""},
        Refusal{"mqtt designation with slash",
                [](PlantFolder& f) {
                    // The server section is what makes '/' an error here; without MQTT the
                    // designation a/b gets as far as the log file check.
                    f.plant["server"] = mqttServer();
                    machine(f)["designation"] = "A/B";
                },
                "machines[0].designation: holds '/', which would change the station's MQTT"},
        Refusal{"mqtt designation with plus",
                [](PlantFolder& f) {
                    f.plant["server"] = mqttServer();
                    machine(f)["designation"] = "A+B";
                },
                "machines[0].designation: holds '+'"},
        Refusal{"mqtt client id missing",
                [](PlantFolder& f) {
                    f.plant["server"] = mqttServer();
                    f.plant["server"].erase("clientId");
                },
                "server.clientId: missing (required)"},
        Refusal{"mqtt client id with hash",
                [](PlantFolder& f) {
                    f.plant["server"] = mqttServer();
                    f.plant["server"]["clientId"] = "p#1";
                },
                "server.clientId: must not hold '+', '#', '/' or a control character"},
        Refusal{"topic prefix empty",
                [](PlantFolder& f) {
                    f.plant["server"] = mqttServer();
                    f.plant["server"]["topicPrefix"] = "";
                },
                "server.topicPrefix: must not be empty"},
        Refusal{"topic prefix dollar",
                [](PlantFolder& f) {
                    f.plant["server"] = mqttServer();
                    f.plant["server"]["topicPrefix"] = "$SYS";
                },
                "server.topicPrefix: must not start with '$' or '/'"},
        Refusal{"topic prefix wildcard",
                [](PlantFolder& f) {
                    f.plant["server"] = mqttServer();
                    // The '/' inside the prefix is allowed, only a leading one is not, so the
                    // refusal is due to '+'.
                    f.plant["server"]["topicPrefix"] = "a/+";
                },
                "server.topicPrefix: must not hold '+', '#' or a control character"},
        Refusal{"broker scheme",
                [](PlantFolder& f) {
                    f.plant["server"] = mqttServer();
                    f.plant["server"]["broker"] = "mqtt://127.0.0.1:1883";
                },
                "server.broker: must be tcp://host:port or ssl://host:port"},
        Refusal{"broker port",
                [](PlantFolder& f) {
                    f.plant["server"] = mqttServer();
                    f.plant["server"]["broker"] = "tcp://127.0.0.1:70000";
                },
                "server.broker: the port must be a number from 1 to 65535"},
        Refusal{"ssl without ca",
                [](PlantFolder& f) {
                    f.plant["server"] = mqttServer();
                    f.plant["server"]["broker"] = "ssl://127.0.0.1:18831";
                },
                "server.caFile: missing (required with an ssl:// broker)"},
        Refusal{"tls file with tcp",
                [](PlantFolder& f) {
                    f.plant["server"] = mqttServer();
                    f.plant["server"]["caFile"] = "ca.pem";
                },
                "server.caFile: TLS files need an ssl:// broker"},
        Refusal{"cert without key",
                [](PlantFolder& f) {
                    f.plant["server"] = mqttServer();
                    f.plant["server"]["broker"] = "ssl://127.0.0.1:18831";
                    f.plant["server"]["caFile"] = "ca.pem";
                    // Neither ca.pem nor me.pem is written, so the missing partner key must be
                    // reported ahead of any unreadable file.
                    f.plant["server"]["certFile"] = "me.pem";
                },
                "server.keyFile: missing (certFile and keyFile go together)"},
        Refusal{"ca file unreadable",
                [](PlantFolder& f) {
                    f.plant["server"] = mqttServer();
                    f.plant["server"]["broker"] = "ssl://127.0.0.1:18831";
                    f.plant["server"]["caFile"] = "no-such-ca.pem";
                },
                "server.caFile: cannot read"},
        Refusal{"password without user",
                [](PlantFolder& f) {
                    f.plant["server"] = mqttServer();
                    // The file is not there either; the missing username has to be noticed first.
                    f.plant["server"]["passwordFile"] = "secret";
                },
                "server.passwordFile: needs a username"},
        Refusal{"password file missing",
                [](PlantFolder& f) {
                    f.plant["server"] = mqttServer();
                    // With a username given, the check for one passes and the loader gets as far
                    // as opening the file.
                    f.plant["server"]["username"] = "u";
                    f.plant["server"]["passwordFile"] = "no-such-secret";
                },
                "server.passwordFile: cannot read"},
        Refusal{"machine variable missing from the tag table",
                [](PlantFolder& f) {
                    const std::string row = "Ch1.Alpha_T_orvi<.mAlpha_orvi_datazsauf1>,line1,230,1,int16\n";
                    // The row must match the fixture's text exactly. If it does not, find returns
                    // npos and erase throws, so the case cannot pass by removing nothing.
                    f.tags.erase(f.tags.find(row), row.size());
                },
                "machines[0] (Alpha_Orvi_1): the tag table "},
        Refusal{"machine without any variable in the tag table",
                [](PlantFolder& f) {
                    // Its five variables would be named after Beta and 2, and the table has rows
                    // for Alpha only.
                    f.plant["machines"].push_back({{"number", 2}, {"designation", "Beta"}});
                },
                "machines[1] (Beta_Orvi_2): the tag table "}),
    [](const ::testing::TestParamInfo<Refusal>& info) {
        // GoogleTest accepts only letters, digits and underscores in a name, so "plc kind" becomes
        // plc_kind.
        std::string name = info.param.what;
        for (char& c : name) {
            // The cast is needed because isalnum is undefined for negative values, which a plain
            // char may hold.
            c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        }
        return name;
    });

TEST(PlantFile, TakesDefaultsAndResolvesPathsFromItsFolder) {
    PlantFolder folder;
    // No texts.tsv is written, so loading must resolve this path without needing the file.
    folder.plant["texts"] = "texts.tsv";
    const Plant plant = folder.load();
    ASSERT_TRUE(plant.usesModbus());
    EXPECT_EQ(plant.texts, folder.path("texts.tsv"));
    EXPECT_EQ(plant.plc->tagsFile, folder.path("tags.csv"));
    // The fixture gives only host and port for line1; unit, timeout, limits and word order checked
    // below are the loader's defaults.
    const Endpoint& line1 = plant.plc->endpoints.at("line1");
    EXPECT_EQ(line1.port, 15020);
    EXPECT_EQ(line1.unit, 1);
    EXPECT_EQ(line1.timeoutMs, 300);
    EXPECT_EQ(line1.maxRead, 125);
    EXPECT_EQ(line1.maxWrite, 123);
    EXPECT_EQ(line1.wordOrder, WordOrder::HighFirst);
    // One per variable row; the header line does not count as a tag.
    EXPECT_EQ(plant.plc->tags.size(), 5u);
    EXPECT_EQ(plant.machines.at(0).stationId, "Alpha_Orvi_1");
    EXPECT_EQ(plant.machines.at(0).title(1033), "Press");
    EXPECT_FALSE(plant.server.has_value());
    EXPECT_TRUE(plant.warnings.empty());
}

TEST(PlantFile, MachineWithoutTitleIsWarnedAndTitledByItsStation) {
    PlantFolder folder;
    folder.plant["machines"][0].erase("title");
    folder.plant["machines"][0].erase("currentMachine");
    const Plant plant = folder.load();
    // A missing title is no refusal: the plant loads, and the warning tells which machine shows
    // its station identifier instead.
    ASSERT_EQ(plant.warnings.size(), 1u);
    EXPECT_NE(plant.warnings[0].find("machines[0] (Alpha_Orvi_1): no title"), std::string::npos);
    EXPECT_EQ(plant.machines[0].title(1031), "Alpha_Orvi_1");
    EXPECT_EQ(plant.machines[0].currentMachine, 1);
}

TEST(PlantFile, MqttServerReadsThePasswordFirstLineAndKeepsTheFiles) {
    PlantFolder folder;
    // The Windows line ending matters: the password must lose the carriage return as well as the
    // newline, and nothing of the second line may get in.
    folder.write("secret", "s3cr3t\r\nsecond line\n");
    // The content is no certificate, so loading must do no more than find the file readable.
    folder.write("ca.pem", "ca");
    folder.plant["server"] = mqttServer();
    folder.plant["server"]["broker"] = "ssl://broker.local:18831";
    folder.plant["server"]["username"] = "hall3";
    folder.plant["server"]["passwordFile"] = "secret";
    folder.plant["server"]["caFile"] = "ca.pem";
    const Plant plant = folder.load();
    ASSERT_TRUE(plant.usesMqtt());
    const ServerSection& server = *plant.server;
    EXPECT_TRUE(server.tls);
    EXPECT_EQ(server.brokerHost, "broker.local");
    EXPECT_EQ(server.brokerPort, 18831);
    // Not set in the section, so this is the default prefix.
    EXPECT_EQ(server.topicPrefix, "mervane");
    EXPECT_EQ(server.password, "s3cr3t");
    EXPECT_EQ(server.caFile, folder.path("ca.pem"));
}

TEST(PlantFile, SimServerKeepsMqttFieldsUnread) {
    PlantFolder folder;
    folder.plant["server"] = mqttServer();
    folder.plant["server"]["kind"] = "sim";
    // With kind mqtt this would be refused, as there is neither a username nor such a file. Under
    // sim the key is accepted but the file is left alone.
    folder.plant["server"]["passwordFile"] = "no-such-secret";
    const Plant plant = folder.load();
    EXPECT_FALSE(plant.usesMqtt());
    EXPECT_FALSE(plant.server->password.has_value());
}

TEST(PlantFile, LayoutNeedsNoTagTable) {
    PlantFolder folder;
    // Reading this would fail, so a successful load shows that the table was not parsed.
    folder.tags = "not a table";
    const Plant plant = folder.load(LoadOptions{.readTagTable = false});
    EXPECT_TRUE(plant.plc->tags.empty());
    // The endpoint stays although no tag uses it: without a table, the rule against unused
    // endpoints cannot be applied.
    EXPECT_EQ(plant.plc->endpoints.size(), 1u);
}

TEST(PlantFile, MissingMachineVariablesAreListedInTheOrderOfMachinesAndVariables) {
    PlantFolder folder;
    // A negative number keeps its sign in the variable names, which therefore end in -2.
    folder.plant["machines"].push_back({{"number", -2}, {"designation", "Beta"}});
    const std::string row = "Ch1.Alpha_T_orvi<.mAlpha_orvi_datavs1>,line1,240,220,int16\n";
    folder.tags.erase(folder.tags.find(row), row.size());
    // Beta gets one of its five variables, so four stay missing, besides the one just taken from
    // Alpha.
    folder.tags += "Ch1.Beta_T_orvi<.mBeta_orvi_datazs-2>,line1,1000,220,int16\n";
    // The first gap in machine order is the one the refusal names, here Alpha's and not one of
    // Beta's.
    EXPECT_NE(refusal(folder).find("machines[0] (Alpha_Orvi_1): the tag table " +
                                   folder.path("tags.csv") +
                                   " has no Ch1.Alpha_T_orvi<.mAlpha_orvi_datavs1>"),
              std::string::npos)
        << refusal(folder);

    // The table is still read, but gaps in it no longer stop the load, which leaves them for
    // missingVariables to report.
    const Plant plant = folder.load(LoadOptions{.requireMachineVariables = false});
    std::vector<std::string> missing;
    for (const MissingVariable& variable : missingVariables(plant)) {
        // The machine is given by its index in the plant's list, counted from 0, and not by its
        // number: Beta shows as 1, not -2.
        missing.push_back(std::to_string(variable.machine) + " " + variable.name);
    }
    EXPECT_EQ(missing, (std::vector<std::string>{
                           "0 Ch1.Alpha_T_orvi<.mAlpha_orvi_datavs1>",
                           "1 Ch1.Beta_T_orvi<.mBeta_orvi_zustand-2>",
                           "1 Ch1.Beta_T_orvi<.mBeta_orvi_datazsauf-2>",
                           "1 Ch1.Beta_T_orvi<.mBeta_orvi_datavs-2>",
                           "1 Ch1.Beta_T_orvi<.mBeta_orvi_datavsauf-2>",
                       }));
    // A layout reads no table and is not refused for it.
    EXPECT_NO_THROW(folder.load(LoadOptions{.readTagTable = false}));
}

TEST(PlantFile, PanelFileWithoutPlcOrServerIsAPlant) {
    PlantFolder folder;
    // The tag table is named inside this section, so without it the machine's variables are not
    // asked for.
    folder.plant.erase("plc");
    const Plant plant = folder.load();
    EXPECT_FALSE(plant.plc.has_value());
    EXPECT_FALSE(plant.usesModbus());
}

TEST(PlantFile, UnreadableOrBrokenFileIsRefused) {
    PlantFolder folder;
    EXPECT_THROW(loadPlant(folder.path("none.json")), PlantError);
    // From here on loadPlant is called directly, because folder.load would write the intact plant
    // over this text.
    folder.write("plant.json", "{ \"machines\": [ ");
    try {
        loadPlant(folder.path("plant.json"));
        // Without this line a load that throws nothing would leave the try block quietly and the
        // test would pass.
        FAIL() << "a broken file loaded";
    } catch (const PlantError& error) {
        EXPECT_NE(std::string(error.what()).find("plant.json: not valid JSON"), std::string::npos);
    }
    // A number beyond every double is refused as bad JSON, not thrown as the parser's own error.
    folder.write("plant.json", R"({ "language": 1e400, "machines": [] })");
    // The 1e300 of the cases above still fits a double and gets as far as the range check; 1e400
    // does not, so it has to fail while parsing.
    try {
        loadPlant(folder.path("plant.json"));
        FAIL() << "a number beyond every double loaded";
    } catch (const PlantError& error) {
        EXPECT_NE(std::string(error.what()).find("plant.json: not valid JSON"), std::string::npos)
            << error.what();
    }
}

}  // namespace
}  // namespace mervane::plant
