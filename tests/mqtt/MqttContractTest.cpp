// The backend against mosquitto_pub and mosquitto_sub: what the upstream system publishes reads
// back with its types, what the control writes shows up retained, and every change notifies.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <sstream>
#include <thread>

#include "backends/mqtt/MqttErrors.h"
#include "mqtt/MqttFixture.h"

namespace mervane::testing {
namespace {

using namespace std::chrono_literals;

// Runs the MQTT backend against a real broker and checks both directions: payloads published
// upstream are read, awaited or refused through access, and values written through access are
// looked up on the broker. Messages arrive in the background, but callbacks wait in a TaskQueue
// until the test runs it, so the tests decide when notifications happen. Where nothing signals an
// arrival, they poll with a limit. Several tests depend on whether a value is published before or
// after the first read or AddNotify of its name.
class MqttContractTest : public MqttFixture {};

// The upper bound is the size less one: three values give bounds 0 to 2, and an empty list gives 0
// to -1, an array without elements.
Array int16Array(std::initializer_list<std::int16_t> values) {
    Array array(VarType::Int16, 0, static_cast<std::int32_t>(values.size()) - 1);
    std::int32_t index = 0;
    for (const auto value : values) {
        array.set(index++, value);
    }
    return array;
}

// The value decides the type, not its spelling: a whole number becomes Int16 if it fits, else
// Int32, else Double. So 1e3 and 7.0 are Int16, 40000 and -32769 just miss that range, and
// 3000000000 is beyond Int32's 2147483647.
TEST_F(MqttContractTest, RetainedArrayFromMosquittoPubReadsBackWithTheTypesOfItsNumbers) {
    backend.publishUpstream(ToPlc, "[5, 40000, 2.5, -7, 1e3, 7.0, -32769, 3000000000]");

    const Variant block = access->ValueWithTimeout(ToPlc, 2);

    ASSERT_TRUE(block.isArray());
    const Array& elements = block.array();
    EXPECT_EQ(elements.lowerBound(), 0);
    EXPECT_EQ(elements.upperBound(), 7);
    EXPECT_EQ(elements.at(0), Variant(std::int16_t{5}));
    EXPECT_EQ(elements.at(1), Variant(std::int32_t{40000}));
    EXPECT_EQ(elements.at(2), Variant(2.5));
    EXPECT_EQ(elements.at(3), Variant(std::int16_t{-7}));
    EXPECT_EQ(elements.at(4), Variant(std::int16_t{1000}));
    EXPECT_EQ(elements.at(5), Variant(std::int16_t{7}));
    EXPECT_EQ(elements.at(6), Variant(std::int32_t{-32769}));
    EXPECT_EQ(elements.at(7), Variant(3000000000.0));
}

TEST_F(MqttContractTest, WritesShowOnMosquittoSubRetainedAsJsonIntegers) {
    struct Case {
        Variant value;
        std::string payload;
    };
    // The payload carries no element type: -1 is written the same way from an Int32 array as from
    // an Int16 one.
    Array wide(VarType::Int32, 0, 1);
    wide.set(0, std::int32_t{70000});
    wide.set(1, std::int32_t{-1});
    const std::vector<Case> cases = {
        {int16Array({1, -2, 300}), "[1,-2,300]"},
        {wide, "[70000,-1]"},
        {std::int16_t{12}, "12"},
        {2.5, "2.5"},
    };
    for (const auto& [value, payload] : cases) {
        access->SetValueWithTimeout(FromPlc, 2, value);

        // This subscriber comes after the write, so it sees the value because the broker kept it.
        // MQTT sets the retained flag on messages delivered for a new subscription, which is what
        // the check below relies on.
        const auto seen = broker.firstMessage(backend.topicOf(FromPlc));
        ASSERT_TRUE(seen) << payload;
        EXPECT_TRUE(seen->retained) << payload;
        EXPECT_EQ(seen->payload, payload);
    }
}

TEST_F(MqttContractTest, EveryPublishedChangeNotifiesOnTheControlThreadButNotTheFirstRetained) {
    backend.publishUpstream(ToPlc, "[1, 0, 0]");
    std::vector<std::thread::id> threads;
    // Replaces the fixture's access with one whose callback also records the thread it runs on.
    access = backend.server().CreateDataAccess(
        [&](const std::string& name) {
            notified.push_back(name);
            threads.push_back(std::this_thread::get_id());
        },
        controlThread);
    access->AddNotify(ToPlc);
    // The read returns once the retained block has arrived, which would have posted a Notify.
    EXPECT_EQ(access->ValueWithTimeout(ToPlc, 2).array().at(0), Variant(std::int16_t{1}));
    // Runs whatever was posted up to now, so an unwanted notification would show in the next
    // check.
    controlThread.runPending();
    EXPECT_TRUE(notified.empty());

    // Each change after the previous Notify ran notifies again (changes that come while one
    // waits merge into it: MqttHostileInputTest).
    for (int counter = 2; counter <= 4; ++counter) {
        backend.publishValue(ToPlc, int16Array({static_cast<std::int16_t>(counter), 0, 0}));
        // Waiting here keeps the changes apart: counters 2, 3 and 4 wait for one, two and three
        // notifications in total.
        ASSERT_TRUE(awaitNotifications(static_cast<std::size_t>(counter - 1)));
    }

    EXPECT_EQ(notified, std::vector<std::string>(3, ToPlc));
    // The callbacks ran on the thread that drains the queue, here the test's own, and not on one
    // that receives messages.
    EXPECT_EQ(threads, std::vector<std::thread::id>(3, std::this_thread::get_id()));
    EXPECT_EQ(access->ValueWithTimeout(ToPlc, 2).array().at(0), Variant(std::int16_t{4}));
}

TEST_F(MqttContractTest, RemovedAndReleasedRegistrationsGetNothingWhileOthersStillDo) {
    TaskQueue witnessThread;
    int witnessed = 0;
    // The witness stays registered throughout. Its notification shows that a message has arrived,
    // so an empty controlThread does not merely mean that the message is still on its way.
    const auto witness =
        backend.server().CreateDataAccess([&](const std::string&) { ++witnessed; }, witnessThread);
    witness->AddNotify(ToPlc);
    access->AddNotify(ToPlc);
    const auto awaitWitness = [&](int count) {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (witnessed < count && std::chrono::steady_clock::now() < deadline) {
            witnessThread.waitAndRun(100ms);
        }
        // Equality, not at least: a surplus notification fails the test as well.
        return witnessed == count;
    };
    backend.publishUpstream(ToPlc, "[1]");
    ASSERT_TRUE(awaitWitness(1));
    ASSERT_TRUE(awaitNotifications(1));

    access->RemoveNotify(ToPlc);
    backend.publishUpstream(ToPlc, "[2]");
    ASSERT_TRUE(awaitWitness(2));
    EXPECT_TRUE(controlThread.empty());

    // Registered again, so that this time it is the release of the object that has to end the
    // registration, without a RemoveNotify.
    access->AddNotify(ToPlc);
    access.reset();
    backend.publishUpstream(ToPlc, "[3]");
    ASSERT_TRUE(awaitWitness(3));
    EXPECT_TRUE(controlThread.empty());
    // The one notification is that of [1]; neither [2] nor [3] added to it.
    EXPECT_EQ(notified.size(), 1u);
}

// Releases race with a stream of messages from another client: once a release has returned,
// nothing more reaches the released object's executor.
TEST_F(MqttContractTest, NothingIsPostedForAnObjectOnceItsReleaseHasReturned) {
    // A separate client id is needed because a broker disconnects a client when another one
    // connects with the same id.
    mqtt::MqttSession upstream(MqttTestBackend::optionsFor(broker, "mervane-upstream"));
    const std::string topic = backend.topicOf(ToPlc);
    std::atomic<bool> publishing = true;
    std::thread publisher([&] {
        // The flag ends the stream early and the cap ends it in any case, so join() below cannot
        // wait forever on this loop. The remainder by 1000 keeps the value within Int16.
        for (int counter = 1; counter <= 2000 && publishing; ++counter) {
            try {
                upstream.write(topic, 1, std::int16_t{static_cast<std::int16_t>(counter % 1000)});
            } catch (const Failure&) {
                // Not yet connected: the next round tries again.
            }
        }
    });
    // A plain int is enough: the callbacks run inside runPending() on this thread, not on the
    // publisher's.
    int notifications = 0;
    for (int round = 0; round < 40; ++round) {
        // Declared before the object that posts to it, so it outlives that object.
        TaskQueue released;
        auto object = backend.server().CreateDataAccess(
            [&](const std::string&) { ++notifications; }, released);
        object->AddNotify(ToPlc);
        std::this_thread::sleep_for(5ms);
        released.runPending();
        object.reset();
        // Tasks posted before the release may still be queued and are cleared here. Anything found
        // after the next pause was posted after reset() had returned.
        const std::size_t left = released.runPending();
        std::this_thread::sleep_for(5ms);
        EXPECT_TRUE(released.empty()) << "round " << round << ", " << left << " dropped";
    }
    publishing = false;
    publisher.join();
    // Without this the test would also pass if no message had ever arrived, and the releases would
    // have raced with nothing.
    EXPECT_GT(notifications, 0);
}

TEST_F(MqttContractTest, ErrorStatusAnswersTheStationsStatusAndWaitsOnceForAMissingOne) {
    const auto connection = backend.server().CreateConnection();
    connection->Start();
    backend.publishStatus(Station, 1);
    EXPECT_EQ(connection->ErrorStatus(Station, 2), Variant(std::int16_t{1}));

    backend.publishStatus(Station, 3);
    Variant status;
    // The old status 1 keeps being answered until the new one arrives, so the loop waits for the
    // value itself, for about 2 s at most.
    for (int poll = 0; poll < 200 && !(status == Variant(std::int16_t{3})); ++poll) {
        status = connection->ErrorStatus(Station, 0);
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(status, Variant(std::int16_t{3}));

    const std::string missing = "Beta_Orvi_2";
    const auto waited =
        expectFailure(mqtt::error::NoValue, [&] { connection->ErrorStatus(missing, 1); });
    // The time-out is 1 s; the bound is a little lower to allow for timer inaccuracy.
    EXPECT_GE(waited.took, 900ms);
    EXPECT_NE(waited.description.find("mervane/Beta_Orvi_2/Status"), std::string::npos);
    EXPECT_NE(waited.description.find(broker.uri()), std::string::npos);
    // The same call with the same time-out now fails at once: the wait for a first value is spent
    // once per station.
    const auto empty =
        expectFailure(mqtt::error::NoValue, [&] { connection->ErrorStatus(missing, 1); });
    EXPECT_LT(empty.took, 200ms);

    backend.publishStatus(missing, 4);
    // The 3 from above must go, or the loop would end before its first poll.
    status = Variant();
    for (int poll = 0; poll < 200 && status.isEmpty(); ++poll) {
        try {
            status = connection->ErrorStatus(missing, 1);
        } catch (const Failure&) {
            std::this_thread::sleep_for(10ms);
        }
    }
    EXPECT_EQ(status, Variant(std::int16_t{4}));
}

TEST_F(MqttContractTest, ReadWithoutTimeOutDoesNotWaitButSubscribes) {
    // The failed read leaves a subscription behind. That is how the block published next can reach
    // the later reads, which do not wait either.
    const auto quick =
        expectFailure(mqtt::error::NoValue, [&] { access->ValueWithTimeout(ToPlc, 0); });
    EXPECT_LT(quick.took, 200ms);

    backend.publishUpstream(ToPlc, "[9]");
    Variant block;
    for (int poll = 0; poll < 200 && block.isEmpty(); ++poll) {
        try {
            block = access->ValueWithTimeout(ToPlc, 0);
        } catch (const Failure&) {
            std::this_thread::sleep_for(10ms);
        }
    }
    ASSERT_TRUE(block.isArray());
    EXPECT_EQ(block.array().at(0), Variant(std::int16_t{9}));
}

// Every payload the contract rejects fails the read as a type mismatch naming topic and broker:
// on `Status`, where it is the latest answer, and on a block topic without a valid value. The
// next good block reads as it should.
TEST_F(MqttContractTest, BadPayloadsFailAsTypeMismatchNamingTopicAndBroker) {
    // Refused are text that is no JSON or has something after the value, objects, strings, null,
    // booleans, nested or empty arrays, and an empty payload. One wrong element spoils the array
    // it is in.
    const std::vector<std::string> payloads = {
        "not json", "{\"a\": 1}", "\"12\"",    "null",      "true", "[[1, 2]]", "[]",
        "",         "[1, \"2\"]", "[1, null]", "[1, true]", "1 2",  "{}",
    };
    const auto connection = backend.server().CreateConnection();
    const std::string status = Station + "\\Status";
    const auto failed = [](const StatusOutcome& outcome) {
        return std::holds_alternative<Failure>(outcome);
    };
    // A good status comes first, so the failure below shows that a bad payload replaces a valid
    // answer instead of being skipped.
    backend.publishStatus(Station, 1);
    ASSERT_EQ(connection->ErrorStatus(Station, 2), Variant(std::int16_t{1}));
    for (const auto& payload : payloads) {
        backend.publishUpstream(status, payload, false);
        const auto outcome = awaitStatus(*connection, failed);
        ASSERT_TRUE(failed(outcome)) << payload;
        const auto& seen = std::get<Failure>(outcome);
        EXPECT_EQ(seen.number(), mervane::error::TypeMismatch) << seen.description();
        EXPECT_NE(seen.description().find("mervane/Alpha_Orvi_1/Status"), std::string::npos)
            << payload << ": " << seen.description();
        EXPECT_NE(seen.description().find(broker.uri()), std::string::npos) << payload;
        // Going back to a good status between payloads matters: otherwise the failure left by the
        // previous payload would pass for that of the next.
        backend.publishStatus(Station, 1);
        ASSERT_FALSE(failed(
            awaitStatus(*connection, [&](const auto& outcome) { return !failed(outcome); })));
    }
    access->AddNotify(ToPlc);
    // Neither message is retained, so both have to come through the subscription made by
    // AddNotify.
    backend.publishUpstream(ToPlc, "[1, \"2\"]", false);
    backend.publishUpstream(ToPlc, "[5, 6]", false);
    ASSERT_TRUE(awaitNotifications(1));
    EXPECT_EQ(access->ValueWithTimeout(ToPlc, 1).array().at(1), Variant(std::int16_t{6}));

    // A bad retained value fails the first read the same way.
    backend.publishUpstream(FromPlc, "{\"block\": [1]}");
    expectFailure(mervane::error::TypeMismatch, [&] { access->ValueWithTimeout(FromPlc, 2); });
}

// A read of the control's own Data_FromPlc answers its block as the broker holds it, typed by
// the payload rules like any other, whatever types the written values had.
TEST_F(MqttContractTest, TheProgramsOwnBlockReadsBackTypedByThePayloadRules) {
    Array written(VarType::Int32, 0, 1);
    written.set(0, std::int32_t{0});
    written.set(1, std::int32_t{70000});
    access->SetValueWithTimeout(FromPlc, 2, written);
    Variant read = access->ValueWithTimeout(FromPlc, 2);
    // The 0 was written as Int32 but reads back as Int16, while 70000 stays Int32: the elements of
    // one array can differ in type.
    EXPECT_EQ(read.array().at(0), Variant(std::int16_t{0}));
    EXPECT_EQ(read.array().at(1), Variant(std::int32_t{70000}));

    // The next block answers the read as soon as the broker acknowledged it.
    written.set(0, std::int32_t{5});
    written.set(1, std::int32_t{-1});
    access->SetValueWithTimeout(FromPlc, 2, written);
    // A time-out of 0 is enough because the write above returns once the broker has acknowledged
    // it.
    read = access->ValueWithTimeout(FromPlc, 0);
    EXPECT_EQ(read.array().at(0), Variant(std::int16_t{5}));
    EXPECT_EQ(read.array().at(1), Variant(std::int16_t{-1}));
}

// The broker would only echo the blocks the control writes on its own Data_FromPlc: after the
// first value, the writes the broker acknowledged answer the reads, at once.
TEST_F(MqttContractTest, TheProgramsOwnBlockIsReadOnceFromTheBrokerAndThenFromItsWrites) {
    backend.publishUpstream(FromPlc, "[2, 0]");
    // This read fetches the broker's value and has to come before the writes, since the broker's
    // log is later expected to show exactly this delivery.
    ASSERT_EQ(access->ValueWithTimeout(FromPlc, 2).array().at(0), Variant(std::int16_t{2}));
    for (const std::int16_t value : {5, 6, 7}) {
        access->SetValueWithTimeout(FromPlc, 2, int16Array({value, 0}));
        EXPECT_EQ(access->ValueWithTimeout(FromPlc, 0).array().at(0), Variant(value));
    }
    // The broker holds the last write too, so the quick answers above do not come from a value
    // that was never sent.
    EXPECT_EQ(broker.firstMessage(backend.topicOf(FromPlc))->payload, "[7,0]");

    // The broker sent the client the retained block alone, none of the three echoes.
    std::istringstream log(broker.log());
    int sent = 0;
    for (std::string line; std::getline(log, line);) {
        // Adds 1 for a log line that names both this client and the topic, otherwise 0.
        sent += line.find("Sending PUBLISH to mervane-test") != std::string::npos &&
                line.find(backend.topicOf(FromPlc)) != std::string::npos;
    }
    EXPECT_EQ(sent, 1) << broker.log();
}

TEST_F(MqttContractTest, ValuesJsonCannotHoldFailBeforeAnythingIsPublished) {
    // JSON has no way to write NaN or infinity, so these fail as not representable, while text and
    // an empty array below fail for their type.
    expectFailure(mqtt::error::NotRepresentable,
                  [&] { access->SetValueWithTimeout(FromPlc, 1, std::nan("")); });
    Array withInfinity(VarType::Double, 0, 1);
    // Element 0 could be written; the infinity in element 1 alone makes the whole array fail.
    withInfinity.set(1, HUGE_VAL);
    expectFailure(mqtt::error::NotRepresentable,
                  [&] { access->SetValueWithTimeout(FromPlc, 1, withInfinity); });
    expectFailure(mervane::error::TypeMismatch,
                  [&] { access->SetValueWithTimeout(FromPlc, 1, "text"); });
    expectFailure(mervane::error::TypeMismatch,
                  [&] { access->SetValueWithTimeout(FromPlc, 1, Array(VarType::Int16, 0, -1)); });

    // Nothing reached the topic, not even the part of the array that could have been written.
    EXPECT_FALSE(broker.firstMessage(backend.topicOf(FromPlc)));
}

TEST_F(MqttContractTest, NamesThatGiveNoTopicAreRefused) {
    // MQTT reserves + and # as wildcards for subscriptions, so neither may be part of a topic that
    // names one value. The empty name and the one with a line break are refused as well, by
    // AddNotify and by reads alike.
    for (const std::string name : {"", "Alpha_Orvi_1\\+", "Alpha_Orvi_1\\#", "A\nB"}) {
        expectFailure(mqtt::error::InvalidTopic, [&] { access->AddNotify(name); });
        expectFailure(mqtt::error::InvalidTopic, [&] { access->ValueWithTimeout(name, 0); });
    }
}

}  // namespace
}  // namespace mervane::testing
