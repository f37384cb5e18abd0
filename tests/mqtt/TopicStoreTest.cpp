// The session's registry of topics, notifications and values, without a broker.
#include "backends/mqtt/TopicStore.h"

#include <gtest/gtest.h>

#include <vector>

namespace mervane::mqtt {
namespace {

const std::string Topic = "mervane/Alpha_Orvi_1/Data_ToPlc";
const std::string Name = "Alpha_Orvi_1\\Data_ToPlc";

struct Recorder : NotifyTarget {
    void postNotify(const std::string& name) override { posted.push_back(name); }
    std::vector<std::string> posted;
};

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
    store.accept(Topic, Variant(std::int16_t{1}), true);
    EXPECT_TRUE(target.posted.empty());
    EXPECT_EQ(valueOf(store, Topic), Variant(std::int16_t{1}));

    store.accept(Topic, Variant(std::int16_t{2}), false);
    ASSERT_EQ(target.posted, std::vector<std::string>{Name});
    EXPECT_EQ(valueOf(store, Topic), Variant(std::int16_t{2}));

    // After a lost connection the new subscription's retained message may be a change.
    store.connectionLost();
    store.accept(Topic, Variant(std::int16_t{3}), true);
    EXPECT_EQ(target.posted.size(), 2u);

    // A registration made after a delivery has no retained message to skip.
    Recorder late;
    store.addNotify(late, Name, Topic);
    store.accept(Topic, Variant(std::int16_t{4}), true);
    EXPECT_EQ(late.posted.size(), 1u);
}

TEST(TopicStoreTest, MessagesOnTopicsNobodyWantsAreDropped) {
    TopicStore store;
    store.accept(Topic, Variant(std::int16_t{1}), true);
    EXPECT_EQ(store.answer(Topic), nullptr);
}

TEST(TopicStoreTest, TheLastRegistrationGoneTheTopicIsForgottenAndToBeUnsubscribed) {
    TopicStore store;
    Recorder first;
    Recorder second;
    store.addNotify(first, Name, Topic);
    store.addNotify(second, Name, Topic);
    store.accept(Topic, Variant(std::int16_t{1}), false);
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

TEST(TopicStoreTest, AnEmptyTopicStaysEmptyUntilAMessageArrives) {
    TopicStore store;
    store.want(Topic);
    EXPECT_FALSE(store.isEmpty(Topic));
    store.markEmpty(Topic);
    EXPECT_TRUE(store.isEmpty(Topic));
    store.accept(Topic, Variant(std::int16_t{1}), false);
    EXPECT_FALSE(store.isEmpty(Topic));
}

}  // namespace
}  // namespace mervane::mqtt
