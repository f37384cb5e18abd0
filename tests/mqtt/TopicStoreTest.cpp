// The session's registry of topics, notifications and values, without a broker.
#include "backends/mqtt/TopicStore.h"

#include <gtest/gtest.h>

#include <vector>

#include "backends/mqtt/MqttErrors.h"

namespace mervane::mqtt {
namespace {

const std::string Topic = "mervane/Alpha_Orvi_1/Data_ToPlc";
const std::string Name = "Alpha_Orvi_1\\Data_ToPlc";

struct Recorder : NotifyTarget {
    void postNotify(const std::string& name, const std::string& topic) override {
        EXPECT_EQ(topic, Topic);
        posted.push_back(name);
    }
    std::vector<std::string> posted;
};

using BadMessages = TopicStore::BadMessages;

void deliver(TopicStore& store, Received message, bool retained = false,
             BadMessages bad = BadMessages::KeepLastValid) {
    store.accept(Topic, std::make_shared<const Received>(std::move(message)), retained, bad);
}

// The program's own block, decoded, as it was acknowledged.
SharedReceived ownBlock(Received block) {
    return std::make_shared<const Received>(std::move(block));
}

Failure badPayload() {
    return Failure(mervane::error::TypeMismatch, "Type mismatch: payload is not JSON");
}

Variant valueOf(const TopicStore& store, const std::string& topic) {
    const Received* answer = store.answer(topic);
    if (!answer || !std::holds_alternative<Variant>(*answer)) {
        ADD_FAILURE() << "no value on " << topic;
        return {};
    }
    return std::get<Variant>(*answer);
}

TEST(TopicStoreTest, ATopicIsToBeSubscribedOnceWhateverWantsItFirst) {
    TopicStore store;
    Recorder first;
    Recorder second;
    EXPECT_TRUE(store.want(Topic));
    EXPECT_FALSE(store.want(Topic));
    EXPECT_FALSE(store.addNotify(first, Name, Topic));
    EXPECT_TRUE(store.addNotify(second, Name, "mervane/Alpha_Orvi_1/Status"));
    EXPECT_EQ(store.wantedTopics(), (std::vector<std::string>{"mervane/Alpha_Orvi_1/Data_ToPlc",
                                                              "mervane/Alpha_Orvi_1/Status"}));
    EXPECT_EQ(store.topicsOf(first), std::vector<std::string>{Topic});
}

TEST(TopicStoreTest, TheFirstRetainedMessageOfARegistrationIsNoChangeButEveryLaterOneIs) {
    TopicStore store;
    Recorder target;
    store.addNotify(target, Name, Topic);
    // Registering twice keeps one registration.
    store.addNotify(target, Name, Topic);
    deliver(store, Variant(std::int16_t{1}), true);
    EXPECT_TRUE(target.posted.empty());
    EXPECT_EQ(valueOf(store, Topic), Variant(std::int16_t{1}));

    deliver(store, Variant(std::int16_t{2}));
    ASSERT_EQ(target.posted, std::vector<std::string>{Name});
    EXPECT_EQ(valueOf(store, Topic), Variant(std::int16_t{2}));
    store.notificationTaken(target, Topic);

    // After a lost connection the new subscription's retained message may be a change.
    store.connectionLost();
    deliver(store, Variant(std::int16_t{3}), true);
    EXPECT_EQ(target.posted.size(), 2u);

    // A registration made after a delivery has no retained message to skip.
    Recorder late;
    store.addNotify(late, Name, Topic);
    deliver(store, Variant(std::int16_t{4}), true);
    EXPECT_EQ(late.posted.size(), 1u);
}

TEST(TopicStoreTest, MessagesOnTopicsNobodyWantsAreDropped) {
    TopicStore store;
    deliver(store, Variant(std::int16_t{1}), true);
    EXPECT_EQ(store.answer(Topic), nullptr);
}

TEST(TopicStoreTest, TheLastRegistrationGoneTheTopicIsForgottenAndToBeUnsubscribed) {
    TopicStore store;
    Recorder first;
    Recorder second;
    store.addNotify(first, Name, Topic);
    store.addNotify(second, Name, Topic);
    deliver(store, Variant(std::int16_t{1}));
    Recorder stranger;
    EXPECT_FALSE(store.removeNotify(stranger, Topic));
    EXPECT_FALSE(store.removeNotify(first, "mervane/other"));
    EXPECT_FALSE(store.removeNotify(first, Topic));
    EXPECT_NE(store.answer(Topic), nullptr);
    EXPECT_TRUE(store.removeNotify(second, Topic));
    EXPECT_EQ(store.answer(Topic), nullptr);
    EXPECT_TRUE(store.wantedTopics().empty());
    EXPECT_TRUE(store.topicsOf(second).empty());
}

// A reader's place finds its topic's answer without a lookup, and stays right when topics are
// forgotten, its own one included (which is then wanted anew, with no answer).
TEST(TopicStoreTest, APlaceFollowsItsTopicWhateverTopicsAreForgotten) {
    TopicStore store;
    const std::string other = "mervane/other";
    Recorder target;
    store.addNotify(target, Name, other);
    TopicStore::Place place;
    const Received* answer = nullptr;
    EXPECT_TRUE(store.want(Topic, answer, place));
    EXPECT_EQ(answer, nullptr);
    deliver(store, Variant(std::int16_t{1}));
    EXPECT_FALSE(store.want(Topic, answer, place));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(std::get<Variant>(*answer), Variant(std::int16_t{1}));

    EXPECT_TRUE(store.removeNotify(target, other));
    EXPECT_FALSE(store.want(Topic, answer, place));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(std::get<Variant>(*answer), Variant(std::int16_t{1}));

    store.addNotify(target, Name, Topic);
    EXPECT_TRUE(store.removeNotify(target, Topic));
    EXPECT_TRUE(store.want(Topic, answer, place));
    EXPECT_EQ(answer, nullptr);
    EXPECT_EQ(store.wantedTopics(), std::vector<std::string>{Topic});
}

// The program's own block need not stay subscribed once it holds a value: the broker would
// only echo what the program writes.
TEST(TopicStoreTest, AnOwnTopicIsLetGoOfOnlyWithAValueAndNobodyRegisteredTillTheNextConnection) {
    TopicStore store;
    EXPECT_FALSE(store.letGoOfOwnTopic(Topic));
    store.want(Topic);
    EXPECT_FALSE(store.letGoOfOwnTopic(Topic));
    deliver(store, badPayload());
    EXPECT_FALSE(store.letGoOfOwnTopic(Topic));
    deliver(store, Variant(std::int16_t{1}));
    // Still subscribed: the echo of a write comes back and answers it.
    store.written(Topic, ownBlock(Variant(std::int16_t{7})));
    EXPECT_EQ(valueOf(store, Topic), Variant(std::int16_t{1}));
    EXPECT_TRUE(store.letGoOfOwnTopic(Topic));
    EXPECT_FALSE(store.letGoOfOwnTopic(Topic));
    store.written(Topic, ownBlock(Variant(std::int16_t{2})));
    EXPECT_EQ(valueOf(store, Topic), Variant(std::int16_t{2}));
    // A block beyond its bound decodes to a failure, which masks no valid value.
    store.written(Topic, ownBlock(badPayload()));
    EXPECT_EQ(valueOf(store, Topic), Variant(std::int16_t{2}));
    EXPECT_FALSE(store.want(Topic));

    // The next connection subscribes it again, and its first value lets it go again.
    store.connectionLost();
    EXPECT_EQ(store.wantedTopics(), std::vector<std::string>{Topic});
    store.written(Topic, ownBlock(Variant(std::int16_t{3})));
    EXPECT_EQ(valueOf(store, Topic), Variant(std::int16_t{2}));
    EXPECT_TRUE(store.letGoOfOwnTopic(Topic));

    // A registration wants every message: the topic is to be subscribed again, and kept.
    Recorder target;
    EXPECT_TRUE(store.addNotify(target, Name, Topic));
    EXPECT_FALSE(store.letGoOfOwnTopic(Topic));
    store.written(Topic, ownBlock(Variant(std::int16_t{4})));
    EXPECT_EQ(valueOf(store, Topic), Variant(std::int16_t{2}));
}

// A write on a topic let go of is decoded only when the topic is read: till then the topic has
// no answer (the value before it is stale), and the decoded block becomes the answer unless it
// is a failure; a message in between answers instead, and a lost connection keeps it unread.
TEST(TopicStoreTest, AWriteOnATopicLetGoOfIsUnreadTillItsDecodedBlockComes) {
    TopicStore store;
    EXPECT_FALSE(store.writtenUnread(Topic));
    store.want(Topic);
    deliver(store, Variant(std::int16_t{1}));
    EXPECT_FALSE(store.writtenUnread(Topic));
    EXPECT_FALSE(store.isLetGo(Topic));
    ASSERT_TRUE(store.letGoOfOwnTopic(Topic));
    EXPECT_TRUE(store.isLetGo(Topic));

    EXPECT_TRUE(store.writtenUnread(Topic));
    EXPECT_EQ(store.answer(Topic), nullptr);
    const Received stale = Variant(std::int16_t{0});
    const Received* answer = &stale;
    TopicStore::Place place;
    store.want(Topic, answer, place);
    EXPECT_EQ(answer, nullptr);
    store.written(Topic, ownBlock(badPayload()));
    EXPECT_EQ(valueOf(store, Topic), Variant(std::int16_t{1}));

    EXPECT_TRUE(store.writtenUnread(Topic));
    store.connectionLost();
    EXPECT_EQ(store.answer(Topic), nullptr);
    store.written(Topic, ownBlock(Variant(std::int16_t{2})));
    EXPECT_EQ(valueOf(store, Topic), Variant(std::int16_t{2}));

    ASSERT_TRUE(store.letGoOfOwnTopic(Topic));
    EXPECT_TRUE(store.writtenUnread(Topic));
    deliver(store, Variant(std::int16_t{3}));
    EXPECT_EQ(valueOf(store, Topic), Variant(std::int16_t{3}));
}

TEST(TopicStoreTest, AnEmptyTopicStaysEmptyUntilAMessageArrives) {
    TopicStore store;
    store.want(Topic);
    EXPECT_FALSE(store.isEmpty(Topic));
    store.markEmpty(Topic);
    EXPECT_TRUE(store.isEmpty(Topic));
    deliver(store, Variant(std::int16_t{1}));
    EXPECT_FALSE(store.isEmpty(Topic));
}

TEST(TopicStoreTest, MessagesWhileANotificationWaitsMergeIntoItAndNoneAfterItIsLost) {
    TopicStore store;
    Recorder target;
    Recorder other;
    store.addNotify(target, Name, Topic);
    store.addNotify(other, Name, Topic);
    for (std::int16_t counter = 1; counter <= 1000; ++counter) {
        deliver(store, Variant(counter));
    }
    EXPECT_EQ(target.posted.size(), 1u);
    EXPECT_EQ(valueOf(store, Topic), Variant(std::int16_t{1000}));

    // Each target takes its own notification.
    store.notificationTaken(target, Topic);
    deliver(store, Variant(std::int16_t{1001}));
    EXPECT_EQ(target.posted.size(), 2u);
    EXPECT_EQ(other.posted.size(), 1u);
    // Taking one that is not posted, or on another topic, changes nothing.
    store.notificationTaken(target, "mervane/other");
    deliver(store, Variant(std::int16_t{1002}));
    EXPECT_EQ(target.posted.size(), 2u);
}

TEST(TopicStoreTest, ABadMessageNeverMasksABlocksLastValidValueButIsAStatusesLatestAnswer) {
    struct Step {
        bool valid;
        // What the topic answers after the step: a value, or the failure.
        bool answersValue;
        bool notifies;
    };
    struct Case {
        BadMessages bad;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {BadMessages::KeepLastValid,
         {{false, false, false},
          {true, true, true},
          {false, true, false},
          {false, true, false},
          {true, true, true}}},
        {BadMessages::AreLatest,
         {{false, false, true}, {true, true, true}, {false, false, true}, {true, true, true}}},
    };
    for (const auto& [bad, steps] : cases) {
        TopicStore store;
        Recorder target;
        store.addNotify(target, Name, Topic);
        // The subscription's retained message was delivered (it held no value).
        deliver(store, badPayload(), true, bad);
        target.posted.clear();
        std::int16_t counter = 0;
        std::size_t step = 0;
        for (const auto& [valid, answersValue, notifies] : steps) {
            SCOPED_TRACE(::testing::Message()
                         << "step " << step++ << " of "
                         << (bad == BadMessages::AreLatest ? "a status" : "a block"));
            if (valid) {
                ++counter;
                deliver(store, Variant(counter), false, bad);
            } else {
                deliver(store, badPayload(), false, bad);
            }
            ASSERT_NE(store.answer(Topic), nullptr);
            EXPECT_EQ(std::holds_alternative<Variant>(*store.answer(Topic)), answersValue);
            if (answersValue) {
                EXPECT_EQ(valueOf(store, Topic), Variant(counter));
            }
            EXPECT_EQ(target.posted.size(), notifies ? 1u : 0u);
            store.notificationTaken(target, Topic);
            target.posted.clear();
        }
    }
}

TEST(TopicStoreTest, ABadRetainedMessageOfANewSubscriptionStillUsesUpItsSilence) {
    TopicStore store;
    Recorder first;
    store.addNotify(first, Name, Topic);
    deliver(store, Variant(std::int16_t{1}), true);
    store.connectionLost();
    Recorder second;
    store.addNotify(second, Name, Topic);
    // The reconnect's retained message is bad: the value stays, nobody hears of it.
    deliver(store, badPayload(), true);
    EXPECT_EQ(valueOf(store, Topic), Variant(std::int16_t{1}));
    EXPECT_TRUE(first.posted.empty());
    EXPECT_TRUE(second.posted.empty());
    // The next message is a change for both.
    deliver(store, Variant(std::int16_t{2}), true);
    EXPECT_EQ(first.posted.size(), 1u);
    EXPECT_EQ(second.posted.size(), 1u);
}

}  // namespace
}  // namespace mervane::mqtt
