// The backend when its broker goes away, comes back, answers late or refuses the login.
#include <gtest/gtest.h>

#include <mutex>

#include "backends/mqtt/MqttErrors.h"
#include "mqtt/MqttFixture.h"

namespace mervane::testing {
namespace {

using namespace std::chrono_literals;

class MqttFaultTest : public MqttFixture {};

TEST_F(MqttFaultTest, StoppedBrokerFailsEveryCallAtOnceAndNothingIsDeliveredLater) {
    const auto connection = backend.server().CreateConnection();
    backend.publishStatus(Station, 1);
    backend.publishUpstream(ToPlc, "[1]");
    access->AddNotify(ToPlc);
    ASSERT_EQ(connection->ErrorStatus(Station, 2), Variant(std::int16_t{1}));
    backend.session().showStation(Station, {3, "green", "Exchanging", std::nullopt, true, true});

    broker.stop();
    ASSERT_TRUE(backend.waitConnected(false));

    const auto read =
        expectFailure(mqtt::error::BrokerUnreachable, [&] { access->ValueWithTimeout(ToPlc, 5); });
    const auto write = expectFailure(mqtt::error::BrokerUnreachable, [&] {
        access->SetValueWithTimeout(FromPlc, 5, std::int16_t{7});
    });
    const auto status =
        expectFailure(mqtt::error::BrokerUnreachable, [&] { connection->ErrorStatus(Station, 5); });
    for (const auto& seen : {read, write, status}) {
        EXPECT_LT(seen.took, 100ms) << seen.description;
        EXPECT_NE(seen.description.find(broker.uri()), std::string::npos) << seen.description;
    }
    EXPECT_NE(write.description.find("mervane/Alpha_Orvi_1/Data_FromPlc"), std::string::npos);

    // The new broker holds nothing: whatever shows up was sent by the backend after the restart.
    broker.start();
    ASSERT_TRUE(backend.waitConnected(true));
    const auto online = broker.firstMessage(backend.session().onlineTopic());
    ASSERT_TRUE(online);
    EXPECT_EQ(online->payload, "true");
    const auto panel = broker.firstMessage(backend.session().panelTopic(Station));
    ASSERT_TRUE(panel);
    EXPECT_NE(panel->payload.find("\"state\":3"), std::string::npos) << panel->payload;
    EXPECT_FALSE(broker.firstMessage(backend.topicOf(FromPlc)));
    controlThread.runPending();
    EXPECT_TRUE(notified.empty());
}

TEST_F(MqttFaultTest, ServerIsReachableForEveryStationWhileTheSessionHoldsItsConnection) {
    EXPECT_TRUE(backend.server().peerReachable(Station));
    EXPECT_TRUE(backend.server().peerReachable("Beta_Orvi_2"));
    broker.stop();
    ASSERT_TRUE(backend.waitConnected(false));
    EXPECT_FALSE(backend.server().peerReachable(Station));
    broker.start();
    ASSERT_TRUE(backend.waitConnected(true));
    EXPECT_TRUE(backend.server().peerReachable(Station));
}

class MqttRestartTest : public MqttFixture {
  protected:
    MqttRestartTest() : MqttFixture(MqttTestBroker::Config{true, "", ""}) {}
};

TEST_F(MqttRestartTest, RestartedBrokerGivesSubscriptionsAndNotificationsBack) {
    backend.publishUpstream(ToPlc, "[1]");
    access->AddNotify(ToPlc);
    ASSERT_EQ(access->ValueWithTimeout(ToPlc, 2).array().at(0), Variant(std::int16_t{1}));

    broker.stop();
    ASSERT_TRUE(backend.waitConnected(false));
    broker.start();
    ASSERT_TRUE(backend.waitConnected(true));

    // The retained block delivered on the new subscription is a change the control must hear
    // of: it may have changed while the connection was down.
    ASSERT_TRUE(awaitNotifications(1));
    backend.publishUpstream(ToPlc, "[2]");
    ASSERT_TRUE(awaitNotifications(2));
    EXPECT_EQ(notified, std::vector<std::string>(2, ToPlc));
    EXPECT_EQ(access->ValueWithTimeout(ToPlc, 2).array().at(0), Variant(std::int16_t{2}));
    access->SetValueWithTimeout(FromPlc, 2, std::int16_t{5});
    EXPECT_EQ(broker.firstMessage(backend.topicOf(FromPlc))->payload, "5");
}

TEST_F(MqttFaultTest, BrokerThatAnswersLateFailsTheWriteAtItsTimeOutAndWorksAgainAfter) {
    backend.publishUpstream(ToPlc, "[1]");
    ASSERT_EQ(access->ValueWithTimeout(ToPlc, 2).array().at(0), Variant(std::int16_t{1}));

    broker.pause();
    const auto late = expectFailure(mqtt::error::NotAcknowledged, [&] {
        access->SetValueWithTimeout(FromPlc, 1, std::int16_t{3});
    });
    broker.resume();

    EXPECT_GE(late.took, 900ms);
    EXPECT_LT(late.took, 2000ms);
    EXPECT_NE(late.description.find("mervane/Alpha_Orvi_1/Data_FromPlc"), std::string::npos);
    EXPECT_NE(late.description.find(broker.uri()), std::string::npos);
    access->SetValueWithTimeout(FromPlc, 2, std::int16_t{4});
    EXPECT_EQ(broker.firstMessage(backend.topicOf(FromPlc))->payload, "4");
}

TEST_F(MqttFaultTest, WriteThatTimedOutIsNeverSentAgainAfterTheReconnect) {
    broker.pause();
    expectFailure(mqtt::error::NotAcknowledged,
                  [&] { access->SetValueWithTimeout(FromPlc, 1, std::int16_t{6}); });
    // The broker never reads it: a new one starts empty on the same port.
    broker.kill();
    ASSERT_TRUE(backend.waitConnected(false));
    broker.start();
    ASSERT_TRUE(backend.waitConnected(true));

    EXPECT_FALSE(broker.firstMessage(backend.topicOf(FromPlc)));
}

TEST(MqttFirstConnectionTest, CallsMadeDuringTheFirstAttemptWaitForItWithinTheirTimeOut) {
    MqttTestBroker broker;
    broker.publish("mervane/Alpha_Orvi_1/Data_ToPlc", "[4]");
    TaskQueue controlThread;
    MqttTestBackend backend(broker);
    const auto access = backend.server().CreateDataAccess({}, controlThread);
    EXPECT_EQ(access->ValueWithTimeout(ToPlc, 2).array().at(0), Variant(std::int16_t{4}));
}

TEST(MqttFirstConnectionTest, BrokerThatIsNotThereAtTheStartIsConnectedOnceItIs) {
    MqttTestBroker broker;
    broker.stop();
    MqttTestBackend backend(broker);
    TaskQueue controlThread;
    std::vector<std::string> notified;
    const auto access = backend.server().CreateDataAccess(
        [&](const std::string& name) { notified.push_back(name); }, controlThread);
    access->Connect();
    access->AddNotify(ToPlc);
    expectFailure(mqtt::error::BrokerUnreachable, [&] { access->ValueWithTimeout(ToPlc, 2); });

    broker.start();
    backend.publishUpstream(ToPlc, "[1]");
    ASSERT_TRUE(backend.waitConnected());
    EXPECT_EQ(access->ValueWithTimeout(ToPlc, 2).array().at(0), Variant(std::int16_t{1}));
    backend.publishUpstream(ToPlc, "[2]");
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (notified.empty() && std::chrono::steady_clock::now() < deadline) {
        controlThread.waitAndRun(100ms);
    }
    // The retained block that the first subscription delivered raised no Notify; the change did.
    EXPECT_EQ(notified, std::vector<std::string>{ToPlc});
}

class MqttLoginTest : public ::testing::Test {
  protected:
    static constexpr const char* User = "hall3";
    static constexpr const char* Password = "right-Secret-4711";
    static constexpr const char* WrongPassword = "wrong-Secret-0815";

    MqttTestBroker broker{MqttTestBroker::Config{false, User, Password}};

    mqtt::MqttOptions options(const std::string& password) const {
        auto options = MqttTestBackend::optionsFor(broker);
        options.username = User;
        options.password = password;
        return options;
    }
};

TEST_F(MqttLoginTest, RefusedLoginIsReportedOnceNamingBrokerAndUserButNeverThePassword) {
    std::mutex mutex;
    std::vector<Failure> problems;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    std::string description;
    {
        mqtt::MqttSession session(options(WrongPassword), [&](const Failure& problem) {
            const std::lock_guard lock(mutex);
            problems.push_back(problem);
        });
        // Two refused attempts in the broker's log: the second one reported nothing new.
        const auto deadline = std::chrono::steady_clock::now() + 6s;
        auto refusals = [&] {
            const std::string log = broker.log();
            std::size_t count = 0;
            for (auto at = log.find("not authorised"); at != std::string::npos;
                 at = log.find("not authorised", at + 1)) {
                ++count;
            }
            return count;
        };
        while (refusals() < 2 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(20ms);
        }
        ASSERT_GE(refusals(), 2u) << broker.log();
        try {
            session.read(session.variableTopic(ToPlc), 1);
            ADD_FAILURE() << "read without a login";
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.number(), mqtt::error::BrokerUnreachable);
            description = failure.description();
        }
    }
    const std::string output =
        ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();

    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].number(), mqtt::error::LoginRefused);
    const std::string& reported = problems[0].description();
    EXPECT_NE(reported.find(broker.uri()), std::string::npos) << reported;
    EXPECT_NE(reported.find(User), std::string::npos) << reported;
    for (const auto& text : {reported, description, output, broker.log()}) {
        EXPECT_EQ(text.find(WrongPassword), std::string::npos) << text;
        EXPECT_EQ(text.find(Password), std::string::npos) << text;
    }
}

TEST_F(MqttLoginTest, RightPasswordConnects) {
    MqttTestBackend backend(broker, options(Password));
    ASSERT_TRUE(backend.waitConnected());
    backend.publishUpstream(ToPlc, "[8]");
    EXPECT_EQ(backend.session().read(backend.topicOf(ToPlc), 2).array().at(0),
              Variant(std::int16_t{8}));
}

TEST(MqttTakeOverTest, TwoProcessesWithOneClientIdHearOnceThatTheConnectionIsTakenOver) {
    MqttTestBroker broker;
    std::mutex mutex;
    std::vector<Failure> firstProblems;
    std::vector<Failure> secondProblems;
    const auto collectInto = [&](std::vector<Failure>& problems) {
        return [&](const Failure& problem) {
            const std::lock_guard lock(mutex);
            problems.push_back(problem);
        };
    };
    // Each connection of one takes the other's over: the broker closes the older one, whose
    // session reconnects after its back-off and takes the connection back.
    mqtt::MqttSession first(MqttTestBackend::optionsFor(broker), collectInto(firstProblems));
    mqtt::MqttSession second(MqttTestBackend::optionsFor(broker), collectInto(secondProblems));
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    const auto heard = [&] {
        const std::lock_guard lock(mutex);
        return !firstProblems.empty() && !secondProblems.empty();
    };
    while (!heard() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }

    // By the time the second hears of it, the first has lost its connection once more.
    const std::lock_guard lock(mutex);
    ASSERT_EQ(firstProblems.size(), 1u);
    ASSERT_EQ(secondProblems.size(), 1u);
    for (const auto& problem : {firstProblems[0], secondProblems[0]}) {
        EXPECT_EQ(problem.number(), mqtt::error::ClientTakenOver);
        EXPECT_NE(problem.description().find("\"mervane-test\""), std::string::npos);
        EXPECT_NE(problem.description().find(broker.uri()), std::string::npos);
    }
}

}  // namespace
}  // namespace mervane::testing
