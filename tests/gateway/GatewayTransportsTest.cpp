// orvi-gateway as a process on the real transports: a private mosquitto with the test as the
// upstream system, and orvi-sim's PLC half as the Modbus PLC; each transport also alone beside
// the built-in simulation of the other half.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "TemporaryFolder.h"
#include "backends/modbus/ModbusPlc.h"
#include "base/Failure.h"
#include "hosting/simulation/BlockRule.h"
#include "mqtt/MqttTestBroker.h"
#include "plant/Plant.h"
#include "support/Blocks.h"
#include "support/ChildProcess.h"
#include "support/FreePort.h"
#include "support/PeerProcess.h"

namespace mervane::gateway {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using testing::ChildProcess;
using testing::MqttTestBroker;

// These must equal what TestMachine::station() builds for AlphaAndBeta, for instance "Alpha" and 1
// to "Alpha_Orvi_1", because topics and panels are matched by this text.
const std::vector<std::string> Stations{"Alpha_Orvi_1", "Beta_Orvi_2"};
// Written into the plant file's server section and expected back in the panels and in the topics
// below mervane/clients/.
constexpr const char* ClientId = "gateway-test";
// Every wait of these tests is bounded by this.
constexpr seconds LongestWait{15};

// One message as the subscriber gives it: "<retain flag> <topic> <payload>".
struct Message {
    std::string topic;
    std::string payload;
};

// Only the first two spaces separate, so the payload may contain spaces itself: in "1 a/b x y"
// they are at 1 and 5, giving the topic "a/b" and the payload "x y". A line with fewer than two
// spaces gives nothing.
std::optional<Message> parse(const std::string& line) {
    const std::size_t topic = line.find(' ');
    const std::size_t payload = line.find(' ', topic + 1);
    if (topic == std::string::npos || payload == std::string::npos) {
        return std::nullopt;
    }
    return Message{line.substr(topic + 1, payload - topic - 1), line.substr(payload + 1)};
}

// The plant of the tests: its machines (Alpha 1 and Beta 2 unless a test names others), each on
// the unit of its number at one free loopback port, each in orvi-plc's layout; with the
// broker's server section, the PLC section or both.
class GatewayTransportsTest : public ::testing::Test {
  protected:
    // The user name and password take effect only together with the server section, and an empty
    // user name means a plant file without a login.
    struct Sections {
        bool server = true;
        bool plc = true;
        std::string username;
        std::string password;
    };
    static inline const Sections Both{true, true, "", ""};
    static inline const Sections ServerOnly{true, false, "", ""};
    static inline const Sections PlcOnly{false, true, "", ""};

    // The broker is configured on construction, so a fixture that needs other settings has to hand
    // them up through this constructor, as GatewayLoginTest does.
    explicit GatewayTransportsTest(MqttTestBroker::Config config = {}) : broker(config) {}

    // The body runs before the members are destroyed, so the gateway is stopped while its broker,
    // its PLC and its files still exist. The pointer is null in a test that ended before starting
    // one.
    ~GatewayTransportsTest() override {
        if (gateway) {
            gateway->stop();
        }
    }

    std::string path(const std::string& name) const { return folder.path() + "/" + name; }

    void write(const std::string& name, const std::string& content) const {
        // The stream is a temporary that closes at the end of the statement, so the content is
        // written out before a process is started or signalled to read it.
        std::ofstream(path(name), std::ios::binary) << content;
    }

    // A machine of the plant files, on the unit of its number at the PLC's port.
    struct TestMachine {
        std::string designation;
        int number;
        std::string title;
        std::string station() const { return designation + "_Orvi_" + std::to_string(number); }
    };
    static inline const std::vector<TestMachine> AlphaAndBeta{{"Alpha", 1, "Press"},
                                                              {"Beta", 2, "Welder"}};

    // The plant file `name`, with its own tag table when it has a PLC section.
    std::string writePlant(const std::string& name, const Sections& sections,
                           const std::vector<TestMachine>& machines = AlphaAndBeta,
                           int language = 1033) const {
        // The machines' order in the list becomes their order in the file. The language is a
        // parameter only so that the reload test can change it.
        nlohmann::json plant = {{"language", language}, {"machines", nlohmann::json::array()}};
        for (const TestMachine& machine : machines) {
            plant["machines"].push_back({{"number", machine.number},
                                         {"designation", machine.designation},
                                         {"title", {{"1033", machine.title}}}});
        }
        if (sections.server) {
            plant["server"] = {{"kind", "mqtt"}, {"broker", broker.uri()}, {"clientId", ClientId}};
            if (!sections.username.empty()) {
                // The password goes into a file of its own, ended by a line break, and the plant
                // file holds only that file's name.
                write("broker.password", sections.password + "\n");
                plant["server"]["username"] = sections.username;
                plant["server"]["passwordFile"] = "broker.password";
            }
        }
        if (sections.plc) {
            // The tag table is named after the plant file, so the PLC's plc.json and the gateway's
            // plant.json each keep their own and rewriting one leaves the other as it was.
            const std::string tagsFile = name + ".tags.csv";
            plant["plc"] = {
                {"kind", "modbus"}, {"tags", tagsFile}, {"endpoints", nlohmann::json::object()}};
            std::string tags = "name,endpoint,address,count,type\n";
            for (const TestMachine& machine : machines) {
                const std::string number = std::to_string(machine.number);
                const std::string line = "line" + number;
                // Machines share host and port and differ by unit, which is why each can use the
                // same register addresses below. The endpoint's name, such as "line1", is also how
                // a test tells the simulator which link to cut.
                plant["plc"]["endpoints"][line] = {
                    {"host", "127.0.0.1"}, {"port", plcPort}, {"unit", machine.number}};
                // The name is put together around the variable: for Alpha 1 the first row reads
                // "Ch1.Alpha_T_orvi<.mAlpha_orvi_zustand1>,line1,0,1,int16". The bracket opened
                // here is closed by the piece that also adds the endpoint.
                const std::string base =
                    "Ch1." + machine.designation + "_T_orvi<.m" + machine.designation + "_orvi_";
                const std::string at = ">," + line + ",";
                // The five areas must not overlap: the state at 0, one block at 10 to 229 with its
                // single register at 230, the other at 240 to 459 with its register at 460.
                tags += base + "zustand" + number + at + "0,1,int16\n";
                tags += base + "datazs" + number + at + "10,220,int16\n";
                tags += base + "datazsauf" + number + at + "230,1,int16\n";
                tags += base + "datavs" + number + at + "240,220,int16\n";
                tags += base + "datavsauf" + number + at + "460,1,int16\n";
            }
            write(tagsFile, tags);
        }
        write(name, plant.dump(2));
        return path(name);
    }

    // What the upstream system publishes before the exchange: status ready, the form of the
    // blocks from the PLC and a first block for the PLC.
    void publishUpstream(const std::vector<std::string>& stations = Stations) const {
        // Tests call this before the gateway connects, and MQTT hands a message to a later
        // subscriber only if the broker retained it.
        for (const std::string& station : stations) {
            broker.publish("mervane/" + station + "/Status", "1");
            // The 220 zeros match the count of 220 registers that writePlant gives each data area,
            // and are sent as a JSON array.
            broker.publish("mervane/" + station + "/Data_FromPlc",
                           nlohmann::json(std::vector<int>(220, 0)).dump());
            broker.publish("mervane/" + station + "/Data_ToPlc", hosting::blockText(1));
        }
    }

    // orvi-sim's PLC half on its own plant file (without a server: it offers a block every
    // second on a plain timer).
    void startPlc(const std::vector<TestMachine>& machines = AlphaAndBeta) {
        // The simulator gets a plant file of its own with the same port and units as the
        // gateway's, so both ends agree on the registers. It must be given each machine that a
        // test will use later, since its file is not rewritten while it runs.
        sim = std::make_unique<testing::PeerProcess>(
            std::vector<std::string>{ORVI_SIM, "--plant", writePlant("plc.json", PlcOnly, machines),
                                     "--produce-seconds", "1"},
            plcPort);
    }

    void startGateway(const Sections& sections,
                      const std::vector<TestMachine>& machines = AlphaAndBeta) {
        // The output is captured because tests read the gateway's messages from it. The state
        // folder lies in the test's temporary folder, so one test does not find what another left.
        gateway = std::make_unique<ChildProcess>(
            std::vector<std::string>{ORVI_GATEWAY, "--plant",
                                     writePlant("plant.json", sections, machines), "--state-dir",
                                     path("state"), "--quiet"},
            ChildProcess::Output::Capture);
    }

    // The gateway's lines until one holds `text`; that line, or nothing within the bound.
    std::optional<std::string> awaitGatewayLine(const std::string& text) {
        // Lines without the text are read and dropped, so a later call sees only what follows. A
        // test that needs the whole output has to collect it itself. The short 200 ms waits let
        // the loop notice its deadline even when the gateway is silent.
        const auto until = std::chrono::steady_clock::now() + LongestWait;
        while (std::chrono::steady_clock::now() < until) {
            const auto line = gateway->nextLine(milliseconds(200));
            if (line && line->find(text) != std::string::npos) {
                return line;
            }
        }
        return std::nullopt;
    }

    // Asks the simulator for its tallies and waits up to two seconds for the answer. An answer
    // that is not JSON makes the parser throw, which fails the test.
    nlohmann::json counts() {
        sim->send("counts");
        return nlohmann::json::parse(sim->readLine(seconds(2)));
    }

    // Reads messages until `wanted` holds for one; whether one did within the bound.
    static bool awaitMessage(MqttTestBroker::Subscriber& subscriber,
                             const std::function<bool(const Message&)>& wanted,
                             milliseconds bound = LongestWait) {
        // Messages that do not fit are used up, not put back, so consecutive calls find events
        // only in the order they arrive. Where the order is open, the events have to be gathered
        // in one loop, as the reload test does.
        const auto until = std::chrono::steady_clock::now() + bound;
        while (std::chrono::steady_clock::now() < until) {
            const auto line = subscriber.next(milliseconds(200));
            if (!line) {
                continue;
            }
            const auto message = parse(*line);
            if (message && wanted(*message)) {
                return true;
            }
        }
        return false;
    }

    static std::function<bool(const Message&)> panelOf(
        const std::string& station, const std::function<bool(const nlohmann::json&)>& wanted) {
        // The topic is compared first, because the condition then skips the parsing of payloads
        // from other topics, which need not be JSON. Both arguments are captured by copy, since
        // the returned function outlives the call.
        return [station, wanted](const Message& message) {
            return message.topic == "mervane/" + station + "/Panel" &&
                   wanted(nlohmann::json::parse(message.payload));
        };
    }

    // The full picture of a working station: state, lamp, client and both links must agree. A link
    // to a built-in simulation counts too, so the tests with one real transport use the same
    // check.
    static bool exchanging(const nlohmann::json& panel) {
        return panel["state"] == 3 && panel["lamp"] == "green" && panel["client"] == ClientId &&
               panel["links"]["server"] == true && panel["links"]["plc"] == true;
    }

    // Ends the gateway with SIGTERM: its exit status and how long it took.
    std::pair<std::optional<int>, milliseconds> terminateGateway() {
        const auto sent = std::chrono::steady_clock::now();
        gateway->signal(SIGTERM);
        // No status means that the gateway was still running when the bound ran out, so comparing
        // with 0 also catches a gateway that hangs.
        const std::optional<int> status = gateway->wait(LongestWait);
        return {status,
                std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - sent)};
    }

    // The order of the members matters: they are destroyed from the last to the first, so both
    // processes go before the broker, and the folder with their files goes last.
    script::TemporaryFolder folder;
    MqttTestBroker broker;
    // Chosen once per test, so every plant file written later carries the same port as the
    // simulator listens on.
    int plcPort = testing::freeLoopbackPort();
    std::unique_ptr<testing::PeerProcess> sim;
    std::unique_ptr<ChildProcess> gateway;
};

TEST_F(GatewayTransportsTest, ExchangesBothWaysAndStopsWithStateZeroPanelsAndOffline) {
    publishUpstream();
    startPlc();
    // Subscribed before the gateway starts, so that its first panels are seen as well.
    const auto all = broker.subscribe({"mervane/#"});
    startGateway(Both);
    for (const std::string& station : Stations) {
        EXPECT_TRUE(awaitMessage(*all, panelOf(station, exchanging))) << station;
    }
    // The PLC's blocks arrive on Data_FromPlc whole.
    for (const std::string& station : Stations) {
        // The test published zeros on this very topic, so the content is checked and not just the
        // arrival of a message.
        EXPECT_TRUE(awaitMessage(*all, [&](const Message& message) {
            return message.topic == "mervane/" + station + "/Data_FromPlc" &&
                   testing::isRuleBlock(nlohmann::json::parse(message.payload));
        })) << station;
    }
    // The first block reached each PLC, once and whole.
    const auto taken = counts()["toPlc"];
    // Two is one block for each of the two PLCs: publishUpstream offers each station a single
    // block, and taking it again would show as a duplicate.
    EXPECT_EQ(taken["taken"], 2) << taken;
    EXPECT_EQ(taken["torn"], 0);
    EXPECT_EQ(taken["duplicate"], 0);

    const auto [status, took] = terminateGateway();
    EXPECT_EQ(status, 0) << gateway->readAll(milliseconds(100));
    EXPECT_LT(took, seconds(5));
    // The gateway has ended by now, so these topics yield what it left behind at the broker.
    for (const std::string& station : Stations) {
        const auto panel = broker.firstMessage("mervane/" + station + "/Panel");
        ASSERT_TRUE(panel);
        const auto last = nlohmann::json::parse(panel->payload);
        EXPECT_EQ(last["state"], 0) << last;
        EXPECT_EQ(last["lamp"], "black") << last;
    }
    const auto online = broker.firstMessage(std::string("mervane/clients/") + ClientId + "/online");
    ASSERT_TRUE(online);
    EXPECT_EQ(online->payload, "false");
    // State 0 went to each PLC.
    const plant::Plant plant = plant::loadPlant(path("plc.json"));
    // The simulator still runs, so the registers can be read over a connection of the test's own.
    modbus::ModbusPlc plc(*plant.plc);
    for (const char* zustand :
         {"Ch1.Alpha_T_orvi<.mAlpha_orvi_zustand1>", "Ch1.Beta_T_orvi<.mBeta_orvi_zustand2>"}) {
        EXPECT_EQ(plc.ReadValue(zustand), Variant(Int16(0))) << zustand;
    }
}

TEST_F(GatewayTransportsTest, ADeadPlcLinkShowsOnThePanelAndInTheReportsTopicAndHeals) {
    publishUpstream();
    startPlc();
    const auto all = broker.subscribe({"mervane/#"});
    startGateway(Both);
    ASSERT_TRUE(awaitMessage(*all, panelOf("Alpha_Orvi_1", exchanging)));
    // Only Alpha's endpoint is cut. The panel must then blame the PLC link alone and keep the
    // server link up.
    sim->send("link line1 down");
    EXPECT_TRUE(awaitMessage(*all, panelOf("Alpha_Orvi_1", [](const nlohmann::json& panel) {
        return panel["links"]["plc"] == false && panel["links"]["server"] == true;
    })));
    // Reports of all stations share one topic per client, so the station has to be read from the
    // payload.
    EXPECT_TRUE(awaitMessage(*all, [](const Message& message) {
        if (message.topic != std::string("mervane/clients/") + ClientId + "/reports") {
            return false;
        }
        const auto report = nlohmann::json::parse(message.payload);
        return report["station"] == "Alpha_Orvi_1" && report["text"].is_string() &&
               report["number"].is_number();
    }));
    sim->send("link line1 up");
    // Healing is given 20 s, more than the usual bound.
    EXPECT_TRUE(awaitMessage(*all, panelOf("Alpha_Orvi_1", exchanging), seconds(20)));
}

// Each transport alone, beside the built-in simulation of the other half.
TEST_F(GatewayTransportsTest, AnMqttServerAloneExchangesWithTheSimulatedPlc) {
    publishUpstream();
    const auto all = broker.subscribe({"mervane/#"});
    // The plant has no PLC section and no simulator is started, yet the panels must show the PLC
    // link as up.
    startGateway(ServerOnly);
    for (const std::string& station : Stations) {
        EXPECT_TRUE(awaitMessage(*all, panelOf(station, exchanging))) << station;
        EXPECT_TRUE(awaitMessage(*all, [&](const Message& message) {
            return message.topic == "mervane/" + station + "/Data_FromPlc" &&
                   testing::isRuleBlock(nlohmann::json::parse(message.payload));
        })) << station;
    }
    EXPECT_EQ(terminateGateway().first, 0);
}

TEST_F(GatewayTransportsTest, AModbusPlcAloneTakesTheSimulatedUpstreamsBlocks) {
    startPlc();
    startGateway(PlcOnly);
    // Without a broker there are no messages to wait for, so the simulator's tallies are polled
    // instead. The last answer is kept for the checks after the loop, which then also report a run
    // that came to its deadline.
    const auto until = std::chrono::steady_clock::now() + LongestWait;
    nlohmann::json toPlc;
    while (std::chrono::steady_clock::now() < until) {
        toPlc = counts()["toPlc"];
        if (toPlc["taken"] >= 2) {
            break;
        }
        std::this_thread::sleep_for(milliseconds(200));
    }
    // At least two, not exactly two as with the single published blocks, because the simulated
    // upstream may have supplied more by the time the tallies are read.
    EXPECT_GE(toPlc["taken"], 2) << toPlc;
    EXPECT_EQ(toPlc["torn"], 0);
    EXPECT_EQ(toPlc["duplicate"], 0);
    EXPECT_EQ(terminateGateway().first, 0);
}

// Reads a station's state variable on the PLC about every 50 ms, from its own connection, and
// keeps every value it read, until it is destroyed (at most 60 s).
class StateSampler {
  public:
    // Members are initialised in the order of their declaration: the connection needs the loaded
    // plant, and the thread comes last because it uses all the others as soon as it starts.
    StateSampler(const std::string& plcPlant, std::string zustand)
        : plant_(plant::loadPlant(plcPlant)),
          plc_(*plant_.plc),
          zustand_(std::move(zustand)),
          thread_([this] { run(); }) {}
    // Joining here ends the thread before the members it uses are destroyed. It may take one more
    // read and one pause until the flag is seen.
    ~StateSampler() {
        stopping_.store(true);
        thread_.join();
    }
    StateSampler(const StateSampler&) = delete;
    StateSampler& operator=(const StateSampler&) = delete;

    // Returns a copy made under the lock, as the thread may be adding values at the same time.
    std::vector<std::string> values() {
        const std::lock_guard lock(mutex_);
        return values_;
    }

  private:
    void run() {
        // 1200 rounds with a pause of 50 ms make up the 60 s.
        for (int i = 0; i < 1200 && !stopping_.load(); ++i) {
            std::string value;
            // A failed read is kept as a value instead of leaving the thread, where an uncaught
            // exception would end the whole process. In a check that every value is "3" it then
            // counts as a deviation.
            try {
                value = plc_.ReadValue(zustand_).toString();
            } catch (const Failure& failure) {
                value = "failed: " + failure.description();
            }
            {
                // The lock is taken after the read, so values() does not have to wait for the
                // network.
                const std::lock_guard lock(mutex_);
                values_.push_back(value);
            }
            std::this_thread::sleep_for(milliseconds(50));
        }
    }

    plant::Plant plant_;
    modbus::ModbusPlc plc_;
    std::string zustand_;
    std::mutex mutex_;
    std::vector<std::string> values_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

// A reload from Alpha and Beta to Alpha (unchanged) and Gamma: Alpha goes on untouched, Beta is
// terminated, Gamma started; a file that changes the language afterwards is refused and
// changes nothing.
TEST_F(GatewayTransportsTest, AReloadLeavesUnchangedMachinesAloneStopsRemovedAndStartsNewOnes) {
    const TestMachine gamma{"Gamma", 3, "Oven"};
    const std::vector<TestMachine> after{AlphaAndBeta[0], gamma};
    publishUpstream({"Alpha_Orvi_1", "Beta_Orvi_2", "Gamma_Orvi_3"});
    // The PLC side has all three machines from the start; only the gateway's plant file changes
    // during the test.
    startPlc({AlphaAndBeta[0], AlphaAndBeta[1], gamma});
    const auto all = broker.subscribe({"mervane/#"});
    startGateway(Both);
    for (const std::string& station : Stations) {
        ASSERT_TRUE(awaitMessage(*all, panelOf(station, exchanging))) << station;
    }
    const plant::Plant plcPlant = plant::loadPlant(path("plc.json"));
    modbus::ModbusPlc plc(*plcPlant.plc);
    const auto stateOf = [&plc](const TestMachine& machine) {
        const std::string number = std::to_string(machine.number);
        return plc.ReadValue("Ch1." + machine.designation + "_T_orvi<.m" + machine.designation +
                             "_orvi_zustand" + number + ">");
    };
    // Started only once Alpha is exchanging, so that state 3 is expected from the first sample on.
    // It is optional so that the test can end the sampling before it judges the values.
    std::optional<StateSampler> alphaState;
    alphaState.emplace(path("plc.json"), "Ch1.Alpha_T_orvi<.mAlpha_orvi_zustand1>");

    // The new file must be complete before the signal, since the signal is what makes the gateway
    // read it.
    writePlant("plant.json", Both, after);
    ASSERT_TRUE(gateway->signal(SIGHUP));
    bool betaStopped = false;
    bool gammaExchanging = false;
    std::vector<nlohmann::json> alphaPanels;
    const auto until = std::chrono::steady_clock::now() + LongestWait;
    // Beta's stop and Gamma's start may come in either order, so one loop watches for both and
    // also gathers Alpha's panels in passing.
    while (!(betaStopped && gammaExchanging) && std::chrono::steady_clock::now() < until) {
        const auto line = all->next(milliseconds(200));
        const auto message = line ? parse(*line) : std::nullopt;
        if (!message) {
            continue;
        }
        if (message->topic == "mervane/Alpha_Orvi_1/Panel") {
            alphaPanels.push_back(nlohmann::json::parse(message->payload));
        }
        // Once seen, each flag stays set, so a later message of another station or state does not
        // undo it.
        betaStopped = betaStopped || panelOf("Beta_Orvi_2", [](const nlohmann::json& panel) {
                          return panel["state"] == 0 && panel["lamp"] == "black";
                      })(*message);
        gammaExchanging = gammaExchanging || panelOf("Gamma_Orvi_3", exchanging)(*message);
    }
    EXPECT_TRUE(betaStopped);
    EXPECT_TRUE(gammaExchanging);
    // A refusal would match too, as "not reloaded" contains the same word; the counts checked next
    // tell the two apart.
    const auto reloaded = awaitGatewayLine("reloaded");
    ASSERT_TRUE(reloaded);
    EXPECT_NE(reloaded->find("1 unchanged, 1 removed Beta_Orvi_2, 0 changed, 1 added Gamma_Orvi_3"),
              std::string::npos)
        << *reloaded;
    // Alpha's passes go on: its PLC's next blocks still reach the server.
    EXPECT_TRUE(awaitMessage(*all, [](const Message& message) {
        return message.topic == "mervane/Alpha_Orvi_1/Data_FromPlc" &&
               testing::isRuleBlock(nlohmann::json::parse(message.payload));
    }));
    const std::vector<std::string> alphaStates = alphaState->values();
    alphaState.reset();
    // More than 20 samples at 50 ms cover at least about a second. Without this check an empty
    // list would pass the comparison below, with zero equal to zero.
    EXPECT_GT(alphaStates.size(), 20u);
    // Every sample has to be "3": a short drop to another state, or a failed read, during the
    // reload would show here.
    EXPECT_EQ(std::count(alphaStates.begin(), alphaStates.end(), "3"),
              static_cast<long>(alphaStates.size()))
        << nlohmann::json(alphaStates);
    for (const nlohmann::json& panel : alphaPanels) {
        EXPECT_TRUE(exchanging(panel)) << panel;
    }
    // Read from the PLC itself, so the stop of Beta and the start of Gamma are confirmed there and
    // not only on the panels.
    EXPECT_EQ(stateOf(AlphaAndBeta[1]), Variant(Int16(0)));
    EXPECT_EQ(stateOf(gamma), Variant(Int16(3)));

    // A file that changes the language is refused; everything runs on.
    writePlant("plant.json", Both, after, 1031);
    // The machines are the same as in the file before, so the language is the only difference that
    // the gateway can object to.
    ASSERT_TRUE(gateway->signal(SIGHUP));
    const auto refused = awaitGatewayLine("not reloaded");
    ASSERT_TRUE(refused);
    EXPECT_NE(refused->find("\"language\" changed from 1033 to 1031"), std::string::npos)
        << *refused;
    EXPECT_NE(refused->find(" error 1101 "), std::string::npos) << *refused;
    std::this_thread::sleep_for(seconds(2));
    // No exit status at once means that the process is still running. The two seconds before give
    // a delayed effect of the refused file time to appear.
    EXPECT_FALSE(gateway->wait(milliseconds(0)));
    EXPECT_EQ(stateOf(AlphaAndBeta[0]), Variant(Int16(3)));
    EXPECT_EQ(stateOf(gamma), Variant(Int16(3)));

    const auto [status, took] = terminateGateway();
    EXPECT_EQ(status, 0) << gateway->readAll(milliseconds(100));
    // Stopping after a reload covers the present set of machines, including Gamma, which was not
    // there when the gateway started.
    EXPECT_EQ(stateOf(AlphaAndBeta[0]), Variant(Int16(0)));
    EXPECT_EQ(stateOf(gamma), Variant(Int16(0)));
}

class GatewayLoginTest : public GatewayTransportsTest {
  protected:
    // The broker knows the user under a different password than the test writes into the gateway's
    // plant file, so the name is right and the login still fails.
    GatewayLoginTest()
        : GatewayTransportsTest(MqttTestBroker::Config{false, "gateway", "right-secret"}) {}
};

TEST_F(GatewayLoginTest, ARefusedLoginIsReportedOnceWithoutThePasswordAndTheGatewayKeepsRunning) {
    startGateway({true, false, "gateway", "wrong-secret"});
    std::string err;
    const auto until = std::chrono::steady_clock::now() + LongestWait;
    // Every line is kept, unlike in awaitGatewayLine, because the later checks need the whole
    // output: the password must appear nowhere in it.
    while (err.find("refused the login") == std::string::npos &&
           std::chrono::steady_clock::now() < until) {
        if (const auto line = gateway->nextLine(milliseconds(200))) {
            err += *line + "\n";
        }
    }
    EXPECT_NE(err.find("refused the login of the user \"gateway\""), std::string::npos) << err;
    EXPECT_NE(err.find(broker.uri()), std::string::npos) << err;
    // It keeps retrying, and stops cleanly.
    std::this_thread::sleep_for(seconds(3));
    const auto [status, took] = terminateGateway();
    // The rest of the output is added before the checks, so they also cover the retries made
    // during the pause and the stop.
    err += gateway->readAll(milliseconds(500));
    EXPECT_EQ(status, 0) << err;
    EXPECT_EQ(err.find("wrong-secret"), std::string::npos) << err;
    std::size_t refusals = 0;
    // Each search starts one character after the previous hit, so every occurrence is counted
    // once. The retries must not have added another.
    for (std::size_t at = err.find("refused the login"); at != std::string::npos;
         at = err.find("refused the login", at + 1)) {
        ++refusals;
    }
    EXPECT_EQ(refusals, 1u) << err;
}

}  // namespace
}  // namespace mervane::gateway
