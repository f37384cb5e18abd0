// What the backend publishes for dashboards: the client's online flag, each station's Panel and
// the folded error reports.
#include <gtest/gtest.h>

#include <signal.h>
#include <nlohmann/json.hpp>
#include <regex>

#include "backends/mqtt/MqttErrors.h"
#include "hosting/reports/FoldingSink.h"
#include "mqtt/MqttFixture.h"

namespace mervane::testing {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

// The payload of the next message a subscriber sees, with its retain flag checked.
Json nextPayload(MqttTestBroker::Subscriber& subscriber, bool retained) {
    const auto line = subscriber.next(3s);
    if (!line) {
        ADD_FAILURE() << "no message";
        return Json();
    }
    EXPECT_EQ(line->substr(0, 1), retained ? "1" : "0") << *line;
    return Json::parse(line->substr(line->find(' ', 2) + 1));
}

class MqttTopicsTest : public MqttFixture {};

TEST_F(MqttTopicsTest, OnlineIsTrueWhileConnectedAndFalseAfterTheCleanStop) {
    const std::string online = backend.session().onlineTopic();
    EXPECT_EQ(online, "mervane/clients/mervane-test/online");
    const auto connected = broker.firstMessage(online);
    ASSERT_TRUE(connected);
    EXPECT_TRUE(connected->retained);
    EXPECT_EQ(connected->payload, "true");

    backend.session().stop();

    EXPECT_EQ(broker.firstMessage(online)->payload, "false");
    expectFailure(mqtt::error::BrokerUnreachable, [&] { access->ValueWithTimeout(ToPlc, 1); });
}

TEST_F(MqttTopicsTest, PanelIsPublishedOnEveryChangeAndEndsBlackWithStateZero) {
    const auto subscriber = broker.subscribe({backend.session().panelTopic(Station)});
    mqtt::StationDisplay display{3, "green", "Exchanging data", std::nullopt, true, true};
    backend.session().showStation(Station, display);

    const Json first = nextPayload(*subscriber, false);
    EXPECT_EQ(first["state"], 3);
    EXPECT_EQ(first["lamp"], "green");
    EXPECT_EQ(first["comm"], "Exchanging data");
    EXPECT_TRUE(first["error"].is_null());
    EXPECT_EQ(first["client"], "mervane-test");
    EXPECT_EQ(first["links"], Json({{"server", true}, {"plc", true}}));
    EXPECT_TRUE(std::regex_match(first["time"].get<std::string>(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)")))
        << first["time"];

    // The same display again says nothing new; a dead PLC link does.
    backend.session().showStation(Station, display);
    display.plcLink = false;
    display.lamp = "red";
    display.state = 4;
    display.error = "07:01:02 4 PLC not reachable";
    backend.session().showStation(Station, display);
    const Json second = nextPayload(*subscriber, false);
    EXPECT_EQ(second["state"], 4);
    EXPECT_EQ(second["error"], "07:01:02 4 PLC not reachable");
    EXPECT_EQ(second["links"]["plc"], false);

    backend.session().stop();
    const Json last = nextPayload(*subscriber, false);
    EXPECT_EQ(last["state"], 0);
    EXPECT_EQ(last["lamp"], "black");
    EXPECT_FALSE(subscriber->next(300ms));
}

TEST(MqttWillTest, BrokersWillSetsOnlineFalseWhenTheProcessDiesWithoutStopping) {
    MqttTestBroker broker;
    ChildProcess client({MQTT_WILL_CLIENT, broker.uri(), "dying-client"},
                        ChildProcess::Output::Capture);
    ASSERT_EQ(client.nextLine(5s), "connected");
    const std::string online = "mervane/clients/dying-client/online";
    EXPECT_EQ(broker.firstMessage(online)->payload, "true");

    client.signal(SIGKILL);
    client.wait(2s);

    const auto after = broker.firstMessage(online);
    ASSERT_TRUE(after);
    EXPECT_TRUE(after->retained);
    EXPECT_EQ(after->payload, "false");
}

class MqttReportsTest : public ::testing::Test {
  protected:
    MqttTestBroker broker;
    mqtt::MqttSession session{MqttTestBackend::optionsFor(broker)};
    // The hosts fold their reports on the way to the topic; a short window keeps the test fast,
    // the programs use 10 s.
    hosting::FoldingSink folded{
        [this](const hosting::ErrorRecord& record) {
            session.publishReport(
                record, record.repeated > 0 ? std::optional<long>(record.repeated) : std::nullopt);
        },
        400ms};
    void report(const mqtt::ErrorReportMessage& message) {
        hosting::ErrorRecord record;
        static_cast<ReportRecord&>(record) = message;
        folded.report(record);
    }
};

TEST_F(MqttReportsTest, FirstReportOfAKindGoesAtOnceAndRepeatsAreFoldedIntoOne) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!session.connected() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(session.connected());
    const auto subscriber = broker.subscribe({session.reportsTopic()});
    mqtt::ErrorReportMessage report{
        Station, 91, "Object not set", "Mervane", "Orvi.Timer_Timer", "###U:1### Orvi.Timer_Timer"};
    mqtt::ErrorReportMessage other = report;
    other.number = 13;
    other.station.reset();

    const auto start = std::chrono::steady_clock::now();
    this->report(report);
    for (int repeat = 0; repeat < 3; ++repeat) {
        this->report(report);
    }
    this->report(other);

    const Json first = nextPayload(*subscriber, false);
    EXPECT_EQ(first["station"], Station);
    EXPECT_EQ(first["number"], 91);
    EXPECT_EQ(first["description"], "Object not set");
    EXPECT_EQ(first["source"], "Mervane");
    EXPECT_EQ(first["procedure"], "Orvi.Timer_Timer");
    EXPECT_EQ(first["text"], "###U:1### Orvi.Timer_Timer");
    EXPECT_FALSE(first.contains("repeated"));
    const Json second = nextPayload(*subscriber, false);
    EXPECT_TRUE(second["station"].is_null());
    EXPECT_EQ(second["number"], 13);
    std::this_thread::sleep_until(start + 450ms);
    folded.flushDue();
    const Json foldedReport = nextPayload(*subscriber, false);
    EXPECT_EQ(foldedReport["number"], 91);
    EXPECT_EQ(foldedReport["repeated"], 3);

    // The window has closed: the same report is the first of its kind again.
    this->report(report);
    EXPECT_FALSE(nextPayload(*subscriber, false).contains("repeated"));
}

}  // namespace
}  // namespace mervane::testing
