#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <nlohmann/json.hpp>

#include "QtWorld.h"
#include "apps/orvi-panel/Panel.h"
#include "base/Failure.h"
#include "hosting/simulation/BlockRule.h"
#include "log/ErrorReport.h"
#include "mqtt/MqttTestBroker.h"
#include "plant/Plant.h"
#include "support/ChildProcess.h"
#include "support/FreePort.h"
#include "support/PeerProcess.h"

namespace mervane::panel {
namespace {

using std::chrono::milliseconds;
using testing::MqttTestBroker;

constexpr int PatienceMilliseconds = 10000;
constexpr const char* Machines = R"("machines": [
    { "number": 1, "designation": "Alpha", "title": { "1031": "Presse", "1033": "Press" } },
    { "number": 2, "designation": "Beta", "title": { "1031": "Zelle", "1033": "Cell" } } ])";

// A plant of the two machines with its `sections` (server, plc).
std::string plantWith(const std::string& sections) {
    std::string plant = "{";
    plant += Machines;
    plant += ", ";
    plant += sections;
    plant += "}";
    return plant;
}

// The five PLC variables of machine `designation` `number` at `base` of `endpoint`.
std::string tagsOf(const std::string& designation, const std::string& number,
                   const std::string& endpoint) {
    const std::string name = "Ch1." + designation + "_T_orvi<.m" + designation + "_orvi_";
    std::string tags;
    for (const auto& [piece, address, count] :
         {std::tuple{"zustand", 0, 1}, std::tuple{"datazs", 10, 220},
          std::tuple{"datazsauf", 230, 1}, std::tuple{"datavs", 240, 220},
          std::tuple{"datavsauf", 460, 1}}) {
        tags += name + piece + number + ">," + endpoint + "," + std::to_string(address) + "," +
                std::to_string(count) + ",int16\n";
    }
    return tags;
}

// A panel in a fresh folder on the plant `plantJson` (its tag table beside it), on quick
// settings: a failed exchange is tested again after one second.
class PanelTransportsTest : public ::testing::Test {
  protected:
    PanelTransportsTest() {
        write("Mervane.ini", "[General]\nTimerNewConnection=1\nTimerTestConnection=1\n");
        write("tags.csv", "name,endpoint,address,count,type\n" + tagsOf("Alpha", "1", "line1") +
                              tagsOf("Beta", "2", "line2"));
    }

    void write(const char* name, const std::string& content) {
        QFile file(folder.filePath(QString::fromUtf8(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content.data(), static_cast<qint64>(content.size()));
    }

    std::string plantFile() const {
        return folder.filePath(QStringLiteral("plant.json")).toStdString();
    }

    // Runs the panel on the plant file written before.
    void startPanel() {
        PanelOptions options;
        options.textsFile = MERVANE_SHIPPED_TEXTS;
        options.libraryFolder = folder.path();
        options.simulatedTiming = hosting::SimulatedTiming{100, 10, 3, 10};
        panel = std::make_unique<Panel>(
            plant::loadPlant(folder.filePath(QStringLiteral("plant.json")).toStdString()), options);
        panel->window().show();
        panel->start();
    }

    bool everyLampGreenInTheExchange() {
        for (qt::OrviWidget* control : panel->controls()) {
            if (control->children().shapeKomm->FillColor() != colour::Green ||
                control->control().machine().StatusCode != 3) {
                return false;
            }
        }
        return true;
    }

    static bool waitUntil(const std::function<bool()>& condition) {
        return qt::QtWorld::waitUntil(condition, PatienceMilliseconds);
    }

    QTemporaryDir folder;
    std::unique_ptr<Panel> panel;
};

std::string modbusPlc(int port) {
    const std::string endpoint = R"("host": "127.0.0.1", "port": )" + std::to_string(port);
    return R"("plc": { "kind": "modbus", "tags": "tags.csv", "endpoints": {
        "line1": { )" +
           endpoint + R"(, "unit": 1 }, "line2": { )" + endpoint + R"(, "unit": 2 } } })";
}

// The panel on a Modbus PLC served by orvi-sim (its PLC program acknowledging every block and
// offering its own) and on the simulated server: every lamp turns green, and blocks move both
// ways through the real protocol. The simulation pane offers only the server's faults.
TEST_F(PanelTransportsTest, ModbusPlcOfOrviSimTurnsEveryLampGreen) {
    const int port = testing::freeLoopbackPort();
    write("plant.json", plantWith(modbusPlc(port)));
    testing::PeerProcess sim({ORVI_SIM, "--plant", plantFile(), "--produce-seconds", "0.5"}, port);
    startPanel();
    ASSERT_FALSE(panel->transports().simulatedPlc());
    ASSERT_TRUE(panel->transports().simulatedServer());

    PlcVariableAccess& plc = panel->transports().plc();
    EXPECT_TRUE(waitUntil([&] {
        if (!everyLampGreenInTheExchange()) {
            return false;
        }
        for (const hosting::StationVariables& station : panel->stations()) {
            if (hosting::blockCounter(panel->backend().server.value(station.fromPlc)) < 1 ||
                hosting::counterValue(plc.ReadValue(station.datazsauf)) < 1) {
                return false;
            }
        }
        return true;
    }));
    for (const hosting::StationVariables& station : panel->stations()) {
        SCOPED_TRACE(station.station);
        // A block of orvi-sim's PLC program reached the server; a server block reached the
        // PLC's registers, which its program acknowledged.
        EXPECT_GE(hosting::blockCounter(panel->backend().server.value(station.fromPlc)), 1);
        EXPECT_GE(hosting::blockCounter(plc.ReadValue(station.datazs)), 1);
        EXPECT_EQ(hosting::counterValue(plc.ReadValue(station.zustand)), 3);
        EXPECT_TRUE(plc.peerReachable(station.station));
    }
    EXPECT_FALSE(panel->window().findChildren<QComboBox*>(QStringLiteral("statusAnswer")).empty());
    EXPECT_TRUE(panel->window().findChildren<QCheckBox*>(QStringLiteral("plcUnreachable")).empty());
    EXPECT_TRUE(
        panel->window().findChildren<QCheckBox*>(QStringLiteral("plcProgramStopped")).empty());
}

// The panel program itself, offscreen on the same plant: it prints every machine's lamp green.
TEST_F(PanelTransportsTest, ProgramOnModbusPlcOfOrviSimPrintsEveryLampGreen) {
    const int port = testing::freeLoopbackPort();
    write("plant.json", plantWith(modbusPlc(port)));
    testing::PeerProcess sim({ORVI_SIM, "--plant", plantFile(), "--produce-seconds", "0.5"}, port);
    const qt::ScopedEnvironment data("XDG_DATA_HOME",
                                     folder.filePath(QStringLiteral("data")).toUtf8());
    const testing::ToolResult run = testing::runTool(
        {ORVI_PANEL, "--plant", plantFile(), "--seconds", "4"}, std::chrono::seconds(20));
    EXPECT_EQ(run.status, 0) << run.output;
    for (const char* station : {"Alpha_Orvi_1", "Beta_Orvi_2"}) {
        EXPECT_NE(run.output.find(std::string(station) + " lamp=green"), std::string::npos)
            << station << ": " << run.output;
    }
}

// The messages of a mosquitto_sub, gathered while the panel's event loop runs.
class Messages {
  public:
    explicit Messages(std::unique_ptr<MqttTestBroker::Subscriber> subscriber)
        : subscriber_(std::move(subscriber)) {}

    // Waits, running the event loop, for a message on the topic ending in `topicEnd` whose
    // payload `holds`; its JSON payload, or null when none came in time.
    nlohmann::json await(const std::string& topicEnd,
                         const std::function<bool(const nlohmann::json&)>& holds) {
        nlohmann::json found;
        qt::QtWorld::waitUntil(
            [&] {
                while (const auto line = subscriber_->next(milliseconds(5))) {
                    lines_.push_back(*line);
                }
                for (; seen_ < lines_.size(); ++seen_) {
                    // "<retain flag> <topic> <payload>"
                    const std::string& line = lines_[seen_];
                    const auto topicAt = line.find(' ') + 1;
                    const auto payloadAt = line.find(' ', topicAt);
                    const std::string topic = line.substr(topicAt, payloadAt - topicAt);
                    if (topic.size() < topicEnd.size() ||
                        topic.compare(topic.size() - topicEnd.size(), topicEnd.size(), topicEnd) !=
                            0) {
                        continue;
                    }
                    const auto payload =
                        nlohmann::json::parse(line.substr(payloadAt + 1), nullptr, false);
                    if (!payload.is_discarded() && holds(payload)) {
                        found = payload;
                        ++seen_;
                        return true;
                    }
                }
                return false;
            },
            PatienceMilliseconds);
        return found;
    }

    const std::vector<std::string>& lines() const { return lines_; }

  private:
    std::unique_ptr<MqttTestBroker::Subscriber> subscriber_;
    std::vector<std::string> lines_;
    std::size_t seen_ = 0;
};

// An MQTT server section on `broker` with its further `fields`.
std::string mqttServer(const std::string& broker, const std::string& fields) {
    std::string server = R"("server": { "kind": "mqtt", "broker": ")";
    server += broker;
    server += "\", ";
    server += fields;
    server += " }";
    return server;
}

// A block of the upstream system with the order counter `counter`, as JSON.
std::string upstreamBlock(int counter) {
    std::string block = "[";
    block += std::to_string(counter);
    for (int i = 1; i < hosting::BlockElements; ++i) {
        block += ',';
        block += std::to_string(counter == 0 ? 0 : i);
    }
    return block + "]";
}

// What the upstream system gives each station before the panel starts: status ready, an empty
// block for the PLC and the form of the block from the PLC.
void prepareUpstream(const MqttTestBroker& broker) {
    for (const char* station : {"Alpha_Orvi_1", "Beta_Orvi_2"}) {
        const std::string topic = std::string("mervane/") + station;
        broker.publish(topic + "/Status", "1");
        broker.publish(topic + "/Data_ToPlc", upstreamBlock(0));
        broker.publish(topic + "/Data_FromPlc", upstreamBlock(0));
    }
}

bool isGreenExchange(const nlohmann::json& panel) {
    return panel.value("lamp", "") == "green" && panel.value("state", -1) == 3;
}

bool isBlockFromThePlc(const nlohmann::json& block) {
    return block.is_array() && !block.empty() && block[0] != 0;
}

// The panel on a private broker, the test being the upstream system with mosquitto_pub, and on
// the simulated PLC: the controls reach the exchange; the block the upstream offers reaches the
// PLC, the PLC's blocks reach the broker; every station's display, the error reports and the
// clean stop are seen by mosquitto_sub.
TEST_F(PanelTransportsTest, MqttServerOnAPrivateBrokerReadsAndPublishes) {
    MqttTestBroker broker;
    prepareUpstream(broker);
    Messages messages(
        broker.subscribe({"mervane/Alpha_Orvi_1/Panel", "mervane/Beta_Orvi_2/Panel",
                          "mervane/Alpha_Orvi_1/Data_FromPlc", "mervane/clients/panel-test/online",
                          "mervane/clients/panel-test/reports"}));
    write("plant.json", plantWith(mqttServer(broker.uri(), R"("clientId": "panel-test")")));
    startPanel();
    ASSERT_FALSE(panel->transports().simulatedServer());
    ASSERT_TRUE(panel->transports().simulatedPlc());
    // The simulation pane offers the simulated PLC's faults only.
    EXPECT_TRUE(panel->window().findChildren<QComboBox*>(QStringLiteral("statusAnswer")).empty());
    EXPECT_TRUE(
        panel->window().findChildren<QCheckBox*>(QStringLiteral("serverReadsFail")).empty());
    EXPECT_EQ(panel->window().findChildren<QCheckBox*>(QStringLiteral("plcUnreachable")).size(), 2);
    EXPECT_TRUE(waitUntil([&] { return everyLampGreenInTheExchange(); }));

    const nlohmann::json shown = messages.await("/Alpha_Orvi_1/Panel", isGreenExchange);
    ASSERT_FALSE(shown.is_null()) << ::testing::PrintToString(messages.lines());
    EXPECT_EQ(shown["client"], "panel-test");
    EXPECT_EQ(shown["links"], (nlohmann::json{{"server", true}, {"plc", true}}));
    EXPECT_TRUE(shown["error"].is_null());
    EXPECT_FALSE(shown["comm"].get<std::string>().empty());

    // The upstream offers a block: it reaches the simulated PLC, whose program acknowledges it.
    broker.publish("mervane/Alpha_Orvi_1/Data_ToPlc", upstreamBlock(7));
    const hosting::StationVariables& alpha = panel->stations().front();
    EXPECT_TRUE(waitUntil([&] {
        return hosting::blockCounter(panel->backend().plc.value(alpha.datazs)) == 7 &&
               hosting::counterValue(panel->backend().plc.value(alpha.datazsauf)) == 7;
    }));
    // A block of the PLC reaches the broker.
    EXPECT_FALSE(messages.await("/Alpha_Orvi_1/Data_FromPlc", isBlockFromThePlc).is_null());

    // A report of a control goes to the reports topic, with its station.
    ErrMessage(1000, "injected failure", "test", "Orvi.Timer_Timer",
               ReportOrigin{"Data Interface - Orvi 1", true, 33023});
    const nlohmann::json report = messages.await("/reports", [](const auto& report) {
        return report.value("description", "") == "injected failure";
    });
    ASSERT_FALSE(report.is_null());
    EXPECT_EQ(report["station"], "Alpha_Orvi_1");
    EXPECT_EQ(report["number"], 1000);
    EXPECT_EQ(report["procedure"], "Orvi.Timer_Timer");

    // Quitting ends the controls, then the session: the last display is black, online false.
    panel.reset();
    EXPECT_FALSE(messages
                     .await("/Alpha_Orvi_1/Panel",
                            [](const auto& panel) {
                                return panel.value("lamp", "") == "black" &&
                                       panel.value("state", -1) == 0;
                            })
                     .is_null());
    EXPECT_FALSE(
        messages.await("/online", [](const auto& online) { return online == false; }).is_null());
}

// The panel answers the operator's commands on the Command topic, on its own thread, as the
// clicks they stand for; the log command starts no viewer.
TEST_F(PanelTransportsTest, CommandTopicRunsTheButtonsOfTheControl) {
    MqttTestBroker broker;
    prepareUpstream(broker);
    Messages messages(broker.subscribe(
        {"mervane/Alpha_Orvi_1/CommandResult", "mervane/clients/panel-commands/reports"}));
    write("plant.json", plantWith(mqttServer(broker.uri(), R"("clientId": "panel-commands")")));
    startPanel();
    ASSERT_TRUE(waitUntil([&] { return everyLampGreenInTheExchange(); }));
    qt::OrviWidget& alpha = *panel->controls().front();
    const auto resultOf = [&](const std::string& id) {
        return messages.await("/CommandResult",
                              [&](const auto& result) { return result.value("id", "") == id; });
    };

    broker.publish("mervane/Alpha_Orvi_1/Command", R"({"command":"level","level":2,"id":"l"})",
                   false);
    const nlohmann::json level = resultOf("l");
    ASSERT_FALSE(level.is_null()) << ::testing::PrintToString(messages.lines());
    EXPECT_EQ(level["ok"], true);
    EXPECT_EQ(level["level"], 2);
    EXPECT_EQ(alpha.children().CommandLevel().Caption(), "2");

    alpha.children().CommandLogFile().SetBackColor(colour::Red);
    broker.publish("mervane/Alpha_Orvi_1/Command", R"({"command":"logFile","id":"f"})", false);
    const nlohmann::json log = resultOf("f");
    ASSERT_FALSE(log.is_null());
    EXPECT_EQ(log["ok"], true);
    EXPECT_FALSE(log["lines"].empty());
    EXPECT_EQ(alpha.children().CommandLogFile().BackColor(), colour::Grey);

    ASSERT_TRUE(alpha.children().CommandReset().Enabled());
    broker.publish("mervane/Alpha_Orvi_1/Command", R"({"command":"reset","id":"r"})", false);
    const nlohmann::json reset = resultOf("r");
    ASSERT_FALSE(reset.is_null());
    EXPECT_EQ(reset["ok"], true);
    EXPECT_FALSE(alpha.children().CommandReset().Enabled());
    EXPECT_EQ(alpha.control().machine().StatusCode.value(), 0);

    broker.publish("mervane/Alpha_Orvi_1/Command", R"({"command":"reset","id":"again"})", false);
    const nlohmann::json refused = resultOf("again");
    ASSERT_FALSE(refused.is_null());
    EXPECT_EQ(refused["ok"], false);
    // No viewer was asked for: no report says one is missing.
    for (const std::string& line : messages.lines()) {
        EXPECT_EQ(line.find("viewer"), std::string::npos) << line;
    }
}

// The panel on both real transports, with no simulation left: a private broker (the test being
// the upstream system) and orvi-sim's Modbus PLC. Blocks move both ways; the `Panel` topic shows
// the links, and a PLC that goes away shows as a PLC link that is down.
TEST_F(PanelTransportsTest, MqttServerAndModbusPlcMoveBlocksAndShowTheLinks) {
    MqttTestBroker broker;
    prepareUpstream(broker);
    const int port = testing::freeLoopbackPort();
    // orvi-sim serves the PLC alone, from a plant of its own.
    write("sim-plant.json", plantWith(modbusPlc(port)));
    auto sim = std::make_unique<testing::PeerProcess>(
        std::vector<std::string>{ORVI_SIM, "--plant",
                                 folder.filePath(QStringLiteral("sim-plant.json")).toStdString(),
                                 "--produce-seconds", "0.5"},
        port);
    Messages messages(
        broker.subscribe({"mervane/Alpha_Orvi_1/Panel", "mervane/Alpha_Orvi_1/Data_FromPlc"}));
    std::string sections = mqttServer(broker.uri(), R"("clientId": "panel-plant")");
    sections += ", ";
    sections += modbusPlc(port);
    write("plant.json", plantWith(sections));
    startPanel();
    EXPECT_EQ(panel->window().findChild<QWidget*>(QStringLiteral("simulation")), nullptr);

    EXPECT_TRUE(waitUntil([&] { return everyLampGreenInTheExchange(); }));
    const nlohmann::json shown = messages.await("/Alpha_Orvi_1/Panel", isGreenExchange);
    ASSERT_FALSE(shown.is_null()) << ::testing::PrintToString(messages.lines());
    EXPECT_EQ(shown["links"], (nlohmann::json{{"server", true}, {"plc", true}}));
    // A block of orvi-sim's PLC program reaches the broker; the upstream's block reaches the
    // PLC's registers, and its program acknowledges it.
    EXPECT_FALSE(messages.await("/Alpha_Orvi_1/Data_FromPlc", isBlockFromThePlc).is_null());
    broker.publish("mervane/Alpha_Orvi_1/Data_ToPlc", upstreamBlock(7));
    const hosting::StationVariables& alpha = panel->stations().front();
    EXPECT_TRUE(waitUntil([&] {
        try {
            return hosting::counterValue(panel->transports().plc().ReadValue(alpha.datazsauf)) == 7;
        } catch (const Failure&) {
            return false;
        }
    }));

    sim.reset();
    EXPECT_FALSE(
        messages
            .await("/Alpha_Orvi_1/Panel",
                   [](const auto& panel) {
                       return panel["links"] == nlohmann::json{{"server", true}, {"plc", false}};
                   })
            .is_null());
}

// The panel program with a login that the broker refuses: the refusal is reported through the
// panel's error component (which the offscreen program writes to standard error), naming the
// broker and the user, never the password, and the panel runs on to its end.
TEST(PanelProgramOnMqtt, RefusedLoginIsReportedWithoutThePassword) {
    MqttTestBroker broker(MqttTestBroker::Config{.username = "hall3", .password = "right-one"});
    QTemporaryDir folder;
    const auto write = [&](const char* name, const std::string& content) {
        QFile file(folder.filePath(QString::fromUtf8(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content.data(), static_cast<qint64>(content.size()));
    };
    write("secret", "Wr0ng-s3cret-Pw\n");
    write("plant.json",
          plantWith(mqttServer(broker.uri(), R"("clientId": "panel-login", "username": "hall3",
                                                "passwordFile": "secret")")));
    const qt::ScopedEnvironment data("XDG_DATA_HOME",
                                     folder.filePath(QStringLiteral("data")).toUtf8());
    const testing::ToolResult run = testing::runTool(
        {ORVI_PANEL, "--plant", folder.filePath(QStringLiteral("plant.json")).toStdString(),
         "--seconds", "3"},
        std::chrono::seconds(20));
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("refused the login"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("hall3"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(broker.uri()), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("Wr0ng-s3cret-Pw"), std::string::npos) << run.output;
}

}  // namespace
}  // namespace mervane::panel
