// The gateway of six machines on orvi-sim (both halves, the second Modbus endpoint behind a
// proxy that can make its replies foreign) and a private broker, while a hostile client
// publishes an oversized block, malformed payloads on every subscribed topic and a flood, and
// the proxy rewrites the unit id of the replies. Afterwards every station exchanges again, no
// block was torn, taken twice or lost, the passes kept their pace, and each problem was reported
// once in its window, naming its topic or endpoint. Then a gateway on a TLS broker whose
// certificate the plant's CA file does not sign, which must say why it cannot connect.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "TemporaryFolder.h"
#include "hostile/GatewayWatch.h"
#include "hostile/HostilePlant.h"
#include "hostile/RawPublisher.h"
#include "sim-plant/BrokerPlant.h"
#include "support/ChildProcess.h"
#include "support/FreePort.h"
#include "support/PeerProcess.h"

namespace mervane::hostile {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using testing::ChildProcess;
using testing::MqttTestBroker;
using testing::PeerProcess;

std::string topicOf(const std::string& station, const std::string& variable) {
    return "mervane/" + station + "/" + variable;
}

// Payloads that break the payload rules, each sent live and retained on every topic attacked.
const std::vector<std::string> MalformedPayloads{"not json",
                                                 R"({"a": 1})",
                                                 R"("text")",
                                                 "null",
                                                 "true",
                                                 "[[1, 2]]",
                                                 "[]",
                                                 "",
                                                 std::string("\xff\x00\x01[1]", 6),
                                                 "[1, \"two\"]"};

// The topics the malformed payloads go to: a block topic each way and a status, on both
// endpoints' threads.
const std::vector<std::string> MalformedTopics{topicOf("Beta_Orvi_2", "Data_ToPlc"),
                                               topicOf("Gamma_Orvi_3", "Data_FromPlc"),
                                               topicOf("Delta_Orvi_4", "Status")};

const std::string Flooded = "Alpha_Orvi_1";
// Far beyond any station's bound: 1 000 000 elements, about 2 MB.
constexpr int OversizedElements = 1'000'000;
// The flood the gateway must bear: 50 000 messages a second for a second.
constexpr std::size_t FloodMessages = 50'000;
constexpr std::size_t FloodRate = 50'000;

std::string oversizedBlock() {
    // "[1,0,0,…,0]": the counter 1 and zeros.
    std::string block(2 * OversizedElements + 1, ',');
    block.front() = '[';
    block[1] = '1';
    for (int i = 1; i < OversizedElements; ++i) {
        block[2 * i + 1] = '0';
    }
    block.back() = ']';
    return block;
}

int counterOf(const std::string& block) {
    return nlohmann::json::parse(block).at(0);
}

// The lines of an error report with `number` that hold `text`.
std::vector<GatewayWatch::Line> reports(const std::vector<GatewayWatch::Line>& lines, int number,
                                        const std::string& text) {
    std::vector<GatewayWatch::Line> found;
    for (const auto& line : lines) {
        if (line.text.find(" error " + std::to_string(number) + " ") != std::string::npos &&
            line.text.find(text) != std::string::npos) {
            found.push_back(line);
        }
    }
    return found;
}

// How many bad messages the session's reports of a topic stand for: "(1 message)" for the
// first of a window, "(N more messages within …)" for the rest of it.
long messagesReported(const std::vector<GatewayWatch::Line>& lines) {
    static const std::regex first(R"(\(1 message\))");
    static const std::regex more(R"(\((\d+) more messages within)");
    long count = 0;
    for (const auto& line : lines) {
        std::smatch match;
        if (std::regex_search(line.text, match, more)) {
            count += std::stol(match[1]);
        } else if (std::regex_search(line.text, first)) {
            ++count;
        }
    }
    return count;
}

// Whether two of the lines came within less than a report window (with a second's slack).
bool closerThanAWindow(const std::vector<GatewayWatch::Line>& lines) {
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (lines[i].seen - lines[i - 1].seen < seconds(9)) {
            return true;
        }
    }
    return false;
}

std::vector<GatewayWatch::Line> before(const std::vector<GatewayWatch::Line>& lines,
                                       Clock::time_point end) {
    std::vector<GatewayWatch::Line> earlier;
    for (const auto& line : lines) {
        if (line.seen < end) {
            earlier.push_back(line);
        }
    }
    return earlier;
}

std::string texts(const std::vector<GatewayWatch::Line>& lines) {
    std::string all;
    for (const auto& line : lines) {
        all += line.text + "\n";
    }
    return all;
}

class HostileInputTest : public ::testing::Test {
  protected:
    // The next block counter on the station's `Data_ToPlc` above `above`, within `bound`.
    static std::optional<int> nextCounter(MqttTestBroker::Subscriber& blocks, int above,
                                          milliseconds bound) {
        const auto until = Clock::now() + bound;
        while (Clock::now() < until) {
            const auto line = blocks.next(milliseconds(100));
            if (!line) {
                continue;
            }
            const int counter = counterOf(line->substr(line->find(' ', 2) + 1));
            if (counter > above) {
                return counter;
            }
        }
        return std::nullopt;
    }

    MqttTestBroker broker;
    const int line1Port = testing::freeLoopbackPort();
    const int line2Port = testing::freeLoopbackPort();
    const int proxyPort = testing::freeLoopbackPort();
    HostilePlant plant{broker.port(), line1Port, line2Port, proxyPort};
    PeerProcess sim{
        {ORVI_SIM, "--plant", plant.simPlant(), "--offer-seconds", "1", "--produce-seconds", "1"},
        line1Port};
    PeerProcess proxy{{"/usr/bin/python3", MERVANE_REWRITING_PROXY, "--listen",
                       std::to_string(proxyPort), "--upstream", std::to_string(line2Port)},
                      proxyPort};
};

TEST_F(HostileInputTest, NoMessageTearsABlockStallsAThreadOrJamsAStation) {
    ChildProcess gateway({ORVI_GATEWAY, "--plant", plant.gatewayPlant(), "--state-dir",
                          plant.path("state"), "--quiet", "--stats", plant.path("stats.json")},
                         ChildProcess::Output::Capture);
    GatewayWatch watch(gateway, broker.subscribe({"mervane/+/Panel"}));
    ASSERT_TRUE(watch.until([&] { return watch.allAt(3); }, seconds(30))) << watch.log();
    RawPublisher attacker(broker.port(), "attacker");

    // An oversized block and malformed payloads, live and retained, on each subscribed topic.
    const auto attacked = Clock::now();
    attacker.publish(topicOf(Flooded, "Data_ToPlc"), oversizedBlock(), false);
    for (const std::string& topic : MalformedTopics) {
        for (const bool retained : {false, true}) {
            for (const std::string& payload : MalformedPayloads) {
                attacker.publish(topic, payload, retained);
            }
        }
    }
    attacker.settle();
    // A bad status is a failed status answer: the station leaves the exchange.
    EXPECT_TRUE(watch.until([&] { return watch.state("Delta_Orvi_4") != 3; }, seconds(10)))
        << watch.log();
    watch.during(seconds(2));
    // A bad block never masks the last valid one: those stations went on exchanging.
    for (const std::string& station :
         {Flooded, std::string("Beta_Orvi_2"), std::string("Gamma_Orvi_3")}) {
        const std::vector<int> shown = watch.statesSince(station, attacked);
        EXPECT_TRUE(std::all_of(shown.begin(), shown.end(), [](int state) { return state == 3; }))
            << station << " showed " << ::testing::PrintToString(shown) << "\n"
            << watch.log();
        EXPECT_EQ(watch.state(station), 3) << station;
    }

    // A flood of the flooded station's current block. Its PLC program stands still meanwhile,
    // so that the upstream offers no newer block during the flood: a block that went back would
    // be a new order for the control and rightly be taken twice.
    sim.send("program 1 stop");
    watch.during(milliseconds(2500));
    const auto current = broker.firstMessage(topicOf(Flooded, "Data_ToPlc"));
    ASSERT_TRUE(current) << "no retained block";
    const int counter = counterOf(current->payload);
    // The second endpoint's replies come with another unit id meanwhile.
    proxy.send("unit");
    ASSERT_EQ(proxy.readLine(seconds(2)), "mode unit");
    const auto foreignSince = Clock::now();
    const auto floodStart = Clock::now();
    const std::size_t flooded = attacker.flood(topicOf(Flooded, "Data_ToPlc"), current->payload,
                                               FloodMessages, FloodRate, seconds(20));
    attacker.settle(seconds(30));
    const auto floodEnd = Clock::now();
    EXPECT_EQ(flooded, FloodMessages);
    std::cout << "flood: " << flooded << " messages in "
              << std::chrono::duration_cast<milliseconds>(floodEnd - floodStart).count() << " ms\n";
    watch.until([&] { return false; },
                std::max(milliseconds(0), std::chrono::duration_cast<milliseconds>(
                                              foreignSince + seconds(3) - Clock::now())));
    proxy.send("pass");
    ASSERT_EQ(proxy.readLine(seconds(2)), "mode pass");
    sim.send("status Delta_Orvi_4 1");

    // The flooded station takes the next valid block: its program runs again, the upstream
    // offers counter + 1 once the waiting block is taken and counter + 2 a second after
    // counter + 1 was taken.
    const auto blocks = broker.subscribe({topicOf(Flooded, "Data_ToPlc")});
    sim.send("program 1 run");
    const auto next = nextCounter(*blocks, counter, seconds(10));
    ASSERT_TRUE(next) << "no block after " << counter;
    const auto offered = Clock::now();
    EXPECT_TRUE(nextCounter(*blocks, *next, seconds(1 + 5))) << "block " << *next << " not taken";
    std::cout << "next valid block taken within "
              << std::chrono::duration_cast<milliseconds>(Clock::now() - offered).count()
              << " ms of its offer (the upstream's second included), "
              << std::chrono::duration_cast<milliseconds>(Clock::now() - floodEnd).count()
              << " ms after the flood\n";

    // Every station exchanges again, and blocks move both ways.
    EXPECT_TRUE(watch.until([&] { return watch.allAt(3); }, seconds(20))) << watch.log();
    const nlohmann::json moving = simplant::test::countsOf(sim);
    const auto moved = [&](const nlohmann::json& now) {
        return now["toPlc"]["taken"] >= moving["toPlc"]["taken"].get<int>() + 12 &&
               now["fromPlc"]["received"] >= moving["fromPlc"]["received"].get<int>() + 12;
    };
    const nlohmann::json counts = simplant::test::countsWhen(sim, moved, seconds(20));
    EXPECT_TRUE(moved(counts)) << moving << " then " << counts;
    // The session's summaries of the bad messages come at the end of their window.
    watch.until([&] { return Clock::now() > attacked + seconds(12); }, seconds(12));

    const auto stopped = Clock::now();
    gateway.signal(SIGTERM);
    watch.finish(seconds(8));
    EXPECT_EQ(gateway.wait(seconds(1)), 0);

    // Nothing torn, taken twice or lost; the only torn blocks orvi-sim saw upstream are the
    // malformed payloads of the attacker on Data_FromPlc.
    const nlohmann::json final = simplant::test::countsOf(sim);
    for (const char* field : {"torn", "lost", "duplicate"}) {
        EXPECT_EQ(final["toPlc"][field], 0) << final;
    }
    EXPECT_EQ(final["fromPlc"]["torn"], 2 * MalformedPayloads.size()) << final;
    EXPECT_EQ(final["fromPlc"]["lost"], 0) << final;
    EXPECT_EQ(final["fromPlc"]["duplicate"], 0) << final;

    // The passes kept their pace through all of it.
    std::ifstream statsFile(plant.path("stats.json"));
    std::string statsLine;
    std::string last;
    while (std::getline(statsFile, statsLine)) {
        last = statsLine;
    }
    ASSERT_FALSE(last.empty()) << "no statistics";
    const nlohmann::json stats = nlohmann::json::parse(last);
    std::cout << "stats: " << last << "\n";
#ifndef __SANITIZE_ADDRESS__
    // A figure of the optimised build: under the address sanitizer each message costs the
    // client library's receiving thread a few times as much, and the gateway then reads a flood
    // of 50 000 a second slower than it comes (as the optimised build does at the broker's full
    // rate, see bench/hostile-load.sh).
    EXPECT_LE(stats["passInterval"]["p99"].get<double>(), 1.10) << last;
    EXPECT_LE(stats["passInterval"]["max"].get<double>(), 2.0) << last;
#endif

    // Each bad topic the gateway listens to was reported, named, once a window, standing for
    // every bad message. A station's own Data_FromPlc it no longer hears once its first value
    // was read (the broker would only echo the station's blocks): nothing on it is reported.
    const auto& lines = watch.lines();
    std::map<std::string, long> sent{{topicOf(Flooded, "Data_ToPlc"), 1}};
    for (const std::string& topic : MalformedTopics) {
        if (topic.ends_with("/Data_FromPlc")) {
            EXPECT_TRUE(reports(lines, 3006, "topic " + topic + " ").empty()) << watch.log();
            continue;
        }
        sent[topic] = 2 * static_cast<long>(MalformedPayloads.size());
    }
    std::size_t badPayloadLines = 0;
    for (const auto& [topic, count] : sent) {
        const auto named = reports(lines, 3006, "topic " + topic + " ");
        badPayloadLines += named.size();
        EXPECT_EQ(messagesReported(named), count) << topic << "\n" << texts(named);
        // The first at once, long before the stop; the rest at the end of its window.
        EXPECT_FALSE(before(named, stopped).empty()) << topic << "\n" << watch.log();
        EXPECT_FALSE(closerThanAWindow(before(named, stopped))) << texts(named);
    }
    EXPECT_EQ(reports(lines, 3006, "").size(), badPayloadLines) << watch.log();
    // The oversized block was refused before it was read: no element of it was copied.
    EXPECT_TRUE(reports(lines, 9, "").empty()) << watch.log();

    // Foreign replies, never from a station of the other endpoint: the station whose call met
    // one reports it (2005); every station of the endpoint, its own calls failing on the link
    // that went down for it (2001), names the endpoint and the cause. Each kind once a window.
    const std::string endpoint = "on line2 (127.0.0.1:" + std::to_string(proxyPort) + ")";
    std::size_t foreignReplies = 0;
    for (const Machine& machine : HostilePlant::machines()) {
        const std::string station = std::string(" ").append(machine.station()).append(" ");
        std::vector<GatewayWatch::Line> named;
        for (const int number : {2001, 2005}) {
            const auto some = reports(before(lines, stopped), number, station);
            named.insert(named.end(), some.begin(), some.end());
            foreignReplies += number == 2005 ? some.size() : 0;
        }
        if (machine.endpoint == "line1") {
            EXPECT_TRUE(named.empty()) << texts(named);
            continue;
        }
        EXPECT_FALSE(named.empty()) << machine.station() << "\n" << watch.log();
        std::map<std::string, std::vector<GatewayWatch::Line>> kinds;
        for (const auto& line : named) {
            EXPECT_NE(line.text.find(endpoint), std::string::npos) << line.text;
            EXPECT_NE(line.text.find("(unit id 0, not 1)"), std::string::npos) << line.text;
            static const std::regex folded(R"( \(\d+ more in 10 s\)$)");
            kinds[std::regex_replace(line.text.substr(line.text.find(' ')), folded, "")].push_back(
                line);
        }
        for (const auto& [kind, seen] : kinds) {
            EXPECT_FALSE(closerThanAWindow(seen)) << texts(seen);
        }
    }
    EXPECT_GT(foreignReplies, 0u) << watch.log();
}

// A TLS broker whose certificate another authority signed than the plant's CA file names: the
// gateway keeps trying and says why it cannot connect, once for the whole outage.
TEST(HostileTlsTest, AWrongAuthorityIsReportedOnceNamingTheBrokerAndTheReason) {
    MqttTestBroker::Config tls;
    tls.tls = true;
    MqttTestBroker broker(tls);
    script::TemporaryFolder folder;
    const std::string otherCa = folder.path() + "/other-ca.pem";
    const auto made = testing::runTool({"/usr/bin/openssl", "req", "-x509", "-newkey", "ec",
                                        "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                                        "-keyout", folder.path() + "/other-ca.key", "-out", otherCa,
                                        "-days", "2", "-subj", "/CN=Another authority"});
    ASSERT_EQ(made.status, 0) << made.output;
    std::ofstream(folder.path() + "/plant.json") << nlohmann::json{
        {"machines", {{{"number", 1}, {"designation", "Theta"}, {"title", {{"1033", "Theta"}}}}}},
        {"server",
         {{"kind", "mqtt"},
          {"broker", broker.uri()},
          {"clientId", "gateway"},
          {"caFile", otherCa}}}};

    // Long enough for the first attempts of the back-off (after 1 s and 2 s more).
    const auto run =
        testing::runTool({ORVI_GATEWAY, "--plant", folder.path() + "/plant.json", "--state-dir",
                          folder.path() + "/state", "--quiet", "--seconds", "5"},
                         seconds(15));
    EXPECT_EQ(run.status, 0) << run.output;
    std::vector<GatewayWatch::Line> lines;
    std::istringstream output(run.output);
    for (std::string line; std::getline(output, line);) {
        lines.push_back({Clock::now(), line});
    }
    const auto refused = reports(lines, 3012, broker.uri());
    ASSERT_EQ(refused.size(), 1u) << run.output;
    EXPECT_NE(refused.front().text.find(
                  "the broker's certificate chain was not verified against the CA file " + otherCa),
              std::string::npos)
        << refused.front().text;
}

}  // namespace
}  // namespace mervane::hostile
