// The backend against what a faulty or hostile peer publishes on a shared broker: oversized and
// malformed payloads, floods, and brokers it cannot reach, each reported with what it was.
#include <gtest/gtest.h>

#include <thread>

#include "backends/mqtt/MqttErrors.h"
#include "mqtt/MqttFixture.h"

namespace mervane::testing {
namespace {

using namespace std::chrono_literals;

std::string blockOf(std::size_t elements) {
    std::string payload = "[";
    for (std::size_t index = 0; index < elements; ++index) {
        payload += index == 0 ? "1" : ",1";
    }
    return payload + "]";
}

std::int16_t firstOf(const Variant& block) {
    return block.array().at(0).toInt16().value();
}

class MqttHostileInputTest : public MqttFixture {
  protected:
    using MqttFixture::MqttFixture;

    mqtt::MqttSession& session() { return backend.session(); }
};

TEST_F(MqttHostileInputTest, PayloadsBeyondTheStationsBoundAreRefusedAndKeepTheLastValidBlock) {
    struct Case {
        std::string station;
        // The element count of the station's largest block, when the host gave one.
        std::optional<std::size_t> largestBlock;
        std::size_t elements;
        bool accepted;
    };
    // A block of n ones takes 2n + 1 bytes; the bound is 64 KiB or 16 bytes an element.
    const Case cases[] = {
        {"Alpha_Orvi_1", std::nullopt, 32767, true},  // 65535 bytes
        {"Alpha_Orvi_2", std::nullopt, 32768, false}, {"Alpha_Orvi_3", 1000, 32768, false},
        {"Alpha_Orvi_4", 5000, 39999, true},  // 79999 bytes within 80000
        {"Alpha_Orvi_5", 5000, 40000, false},
    };
    for (const auto& [station, largestBlock, elements, accepted] : cases) {
        SCOPED_TRACE(station);
        if (largestBlock) {
            session().setLargestBlock(station, *largestBlock);
        }
        const std::string name = station + "\\Data_ToPlc";
        backend.publishUpstream(name, "[7]");
        access->AddNotify(name);
        ASSERT_EQ(firstOf(access->ValueWithTimeout(name, 2)), 7);

        const std::string payload = blockOf(elements);
        backend.publishUpstream(name, payload, false);
        if (accepted) {
            ASSERT_TRUE(awaitNotifications(notified.size() + 1));
            EXPECT_EQ(notified.back(), name);
            EXPECT_EQ(access->ValueWithTimeout(name, 1).array().size(), elements);
            continue;
        }
        const std::string topic = backend.topicOf(name);
        ASSERT_TRUE(problems.await(topic));
        const auto reported = problems.naming(topic).front();
        EXPECT_EQ(reported.number(), mqtt::error::BadPayload);
        EXPECT_NE(reported.description().find(std::to_string(payload.size()) + " bytes"),
                  std::string::npos)
            << reported.description();
        EXPECT_NE(reported.description().find("longer than the bound"), std::string::npos);
        EXPECT_EQ(firstOf(access->ValueWithTimeout(name, 1)), 7);
        EXPECT_EQ(access->ValueWithTimeout(name, 1).array().size(), 1u);
    }
    controlThread.runPending();
    EXPECT_EQ(notified,
              (std::vector<std::string>{"Alpha_Orvi_1\\Data_ToPlc", "Alpha_Orvi_4\\Data_ToPlc"}));
}

// On a block topic a bad message changes nothing that the control sees; on `Status` it is the
// answer until a valid one comes. Each topic is reported once, however many bad messages came.
TEST_F(MqttHostileInputTest, MalformedPayloadsNeverMaskABlockAndAreReportedOncePerTopic) {
    const auto connection = backend.server().CreateConnection();
    backend.publishUpstream(ToPlc, "[1]");
    backend.publishUpstream(FromPlc, "[2]");
    backend.publishStatus(Station, 1);
    access->AddNotify(ToPlc);
    access->AddNotify(FromPlc);
    ASSERT_EQ(firstOf(access->ValueWithTimeout(ToPlc, 2)), 1);
    ASSERT_EQ(firstOf(access->ValueWithTimeout(FromPlc, 2)), 2);
    ASSERT_EQ(connection->ErrorStatus(Station, 2), Variant(std::int16_t{1}));

    const std::string binary = "\x01[1]\xff\x7f";
    const std::vector<std::pair<std::string, bool>> badMessages = {
        {binary, false}, {"[[1]]", false}, {"{\"a\": 1}", true}, {"not json", false}};
    const std::vector<std::string> names = {ToPlc, FromPlc, Station + "\\Status"};
    for (const auto& name : names) {
        for (const auto& [payload, retained] : badMessages) {
            backend.publishUpstream(name, payload, retained);
        }
    }
    for (const auto& name : names) {
        ASSERT_TRUE(problems.await(backend.topicOf(name))) << name;
    }
    // A valid block after them: the one Notify of the whole test.
    backend.publishUpstream(ToPlc, "[3]", false);
    ASSERT_TRUE(awaitNotifications(1));
    controlThread.runPending();
    EXPECT_EQ(notified, std::vector<std::string>{ToPlc});
    EXPECT_EQ(firstOf(access->ValueWithTimeout(ToPlc, 1)), 3);
    EXPECT_EQ(firstOf(access->ValueWithTimeout(FromPlc, 1)), 2);
    expectFailure(mervane::error::TypeMismatch, [&] { connection->ErrorStatus(Station, 1); });

    for (const auto& name : names) {
        const auto reported = problems.naming(backend.topicOf(name));
        ASSERT_EQ(reported.size(), 1u) << name;
        const std::string& description = reported.front().description();
        EXPECT_EQ(reported.front().number(), mqtt::error::BadPayload);
        EXPECT_NE(description.find(broker.uri()), std::string::npos) << description;
        // The first bad message: its size and its bytes, none of them raw.
        EXPECT_NE(description.find("6 bytes \"\\x01[1]\\xFF\\x7F\""), std::string::npos)
            << description;
        EXPECT_EQ(description.find('\x01'), std::string::npos);
    }

    backend.publishStatus(Station, 2);
    const auto two = Variant(std::int16_t{2});
    const auto status = awaitStatus(*connection, [&](const StatusOutcome& outcome) {
        return std::holds_alternative<Variant>(outcome) && std::get<Variant>(outcome) == two;
    });
    EXPECT_TRUE(std::holds_alternative<Variant>(status));
}

TEST_F(MqttHostileInputTest, AFloodOnOneTopicCostsOneNotifyWhoseHandlerReadsTheNewestBlock) {
    std::vector<std::int16_t> readByHandler;
    access = backend.server().CreateDataAccess(
        [&](const std::string& name) {
            notified.push_back(name);
            readByHandler.push_back(firstOf(access->ValueWithTimeout(name, 1)));
        },
        controlThread);
    backend.publishUpstream(ToPlc, "[0]");
    access->AddNotify(ToPlc);
    ASSERT_EQ(firstOf(access->ValueWithTimeout(ToPlc, 2)), 0);

    MqttTestBackend upstream(broker, MqttTestBackend::optionsFor(broker, "mervane-upstream"));
    ASSERT_TRUE(upstream.waitConnected());
    const std::string topic = backend.topicOf(ToPlc);
    constexpr int Messages = 1000;
    const auto blockWith = [](int first) {
        Array block(VarType::Int16, 0, 0);
        block.set(0, static_cast<std::int16_t>(first));
        return block;
    };
    for (int counter = 1; counter <= Messages; ++counter) {
        upstream.session().write(topic, 2, blockWith(counter));
    }
    // The control thread ran nothing meanwhile; the session has taken the whole flood.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (firstOf(access->ValueWithTimeout(ToPlc, 0)) != Messages &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(controlThread.runPending(), 1u);
    EXPECT_EQ(readByHandler, std::vector<std::int16_t>{Messages});

    // The next change after the handler ran is not lost.
    upstream.session().write(topic, 2, blockWith(-1));
    ASSERT_TRUE(awaitNotifications(2));
    EXPECT_EQ(readByHandler, (std::vector<std::int16_t>{Messages, -1}));
}

// A short report window: the bad messages of a topic after its first report are counted and
// reported together once the window has ended.
class MqttBadPayloadWindowTest : public MqttHostileInputTest {
  protected:
    MqttBadPayloadWindowTest()
        : MqttHostileInputTest(MqttTestBroker::Config{true, "", ""}, 300ms) {}
};

TEST_F(MqttBadPayloadWindowTest, LaterBadMessagesAreCountedAndABadRetainedOneAfterAReconnectToo) {
    backend.publishUpstream(ToPlc, "[1]");
    access->AddNotify(ToPlc);
    ASSERT_EQ(firstOf(access->ValueWithTimeout(ToPlc, 2)), 1);
    const std::string topic = backend.topicOf(ToPlc);
    for (const std::string payload : {"[\"a\"]", "[\"b\"]", "[\"c\"]"}) {
        backend.publishUpstream(ToPlc, payload, false);
    }
    ASSERT_TRUE(problems.await(topic, 2));
    const auto reported = problems.naming(topic);
    EXPECT_NE(reported[0].description().find("(1 message)"), std::string::npos)
        << reported[0].description();
    EXPECT_NE(reported[1].description().find("(2 more messages within 300 ms; the latest)"),
              std::string::npos)
        << reported[1].description();
    EXPECT_NE(reported[1].description().find("[\"c\"]"), std::string::npos);

    // A bad retained block delivered by the subscription of the next connection.
    backend.publishUpstream(ToPlc, "oops");
    ASSERT_TRUE(problems.await("\"oops\"", 1));
    broker.stop();
    ASSERT_TRUE(backend.waitConnected(false));
    broker.start();
    ASSERT_TRUE(backend.waitConnected(true));
    ASSERT_TRUE(problems.await("\"oops\"", 2));
    EXPECT_EQ(firstOf(access->ValueWithTimeout(ToPlc, 1)), 1);
    controlThread.runPending();
    EXPECT_TRUE(notified.empty());
}

// Each outage is reported at its first failed attempt: a connection in between starts afresh
// (MqttConnectFailureTest and the login test show that one outage is reported once).
TEST_F(MqttHostileInputTest, EveryOutageIsReportedAtItsFirstFailedAttempt) {
    const std::string refused =
        "No connection to the MQTT broker " + broker.uri() + ": nothing accepts connections";
    for (std::size_t outage = 1; outage <= 2; ++outage) {
        broker.stop();
        ASSERT_TRUE(problems.await(refused, outage)) << outage;
        broker.start();
        ASSERT_TRUE(backend.waitConnected());
    }
    EXPECT_EQ(problems.all().size(), 2u);
    for (const auto& problem : problems.all()) {
        EXPECT_EQ(problem.number(), mqtt::error::ConnectFailed) << problem.description();
    }
}

TEST(MqttConnectFailureTest, EachBrokerThatCannotBeReachedIsReportedWithItsReason) {
    MqttTestBroker plain;
    MqttTestBroker gone;
    gone.stop();
    MqttTestBroker otherHost(MqttTestBroker::Config{false, "", "", true, "broker.invalid"});
    MqttTestBroker trusted(MqttTestBroker::Config{false, "", "", true, "127.0.0.1"});
    MqttTestBroker untrusted(MqttTestBroker::Config{false, "", "", true, "127.0.0.1"});
    const auto tls = [](const MqttTestBroker& broker, const std::string& caFile) {
        auto options = MqttTestBackend::optionsFor(broker);
        options.caFile = caFile;
        return options;
    };
    auto plainToTls = MqttTestBackend::optionsFor(trusted);
    plainToTls.broker = "tcp://127.0.0.1:" + std::to_string(trusted.port());
    auto tlsToPlain = tls(plain, trusted.caFile());
    tlsToPlain.broker = "ssl://127.0.0.1:" + std::to_string(plain.port());
    auto unresolved = MqttTestBackend::optionsFor(plain);
    unresolved.broker = "tcp://broker.invalid:1883";
    auto refused = MqttTestBackend::optionsFor(gone);
    refused.username = "hall3";
    refused.password = "never-Shown-4711";
    struct Case {
        mqtt::MqttOptions options;
        std::string reason;
    };
    const Case cases[] = {
        {refused, "connection refused"},
        {unresolved, "\"broker.invalid\" was not resolved"},
        {tls(untrusted, trusted.caFile()), "certificate chain was not verified"},
        {tls(otherHost, otherHost.caFile()), "does not name 127.0.0.1 (host name not verified)"},
        {plainToTls, "a plain client on a TLS port"},
        {tlsToPlain, "does not answer TLS"},
    };
    // All at once: each reports its first failed attempt.
    std::vector<std::unique_ptr<ProblemLog>> logs;
    std::vector<std::unique_ptr<mqtt::MqttSession>> sessions;
    for (const auto& [options, reason] : cases) {
        logs.push_back(std::make_unique<ProblemLog>());
        sessions.push_back(std::make_unique<mqtt::MqttSession>(options, logs.back()->handler()));
    }
    for (std::size_t index = 0; index < std::size(cases); ++index) {
        const auto& [options, reason] = cases[index];
        ASSERT_TRUE(logs[index]->await(reason)) << options.broker << ": " << [&] {
            const auto all = logs[index]->all();
            return all.empty() ? std::string("nothing") : all.front().description();
        }();
        const auto problem = logs[index]->all().front();
        EXPECT_EQ(problem.number(), mqtt::error::ConnectFailed);
        EXPECT_NE(problem.description().find(options.broker), std::string::npos);
        EXPECT_EQ(problem.description().find(refused.password), std::string::npos);
    }
    // The second attempt (after the back-off of 1 s) fails for the same reason: nothing new.
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(logs[0]->all().size(), 1u);
}

}  // namespace
}  // namespace mervane::testing
