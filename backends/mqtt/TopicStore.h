#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "backends/mqtt/NotifyTarget.h"
#include "base/Failure.h"
#include "base/TextMap.h"
#include "base/Variant.h"

namespace mervane::mqtt {

// A message as judged by the payload rules: its value, or why it has none.
using Received = std::variant<Variant, Failure>;
// Shared by the topic's answer and the session's cache of the payload it came from, so that a
// flood of one payload copies no block.
using SharedReceived = std::shared_ptr<const Received>;

// What the session knows of its topics, without any I/O and without a lock of its own (the
// session guards it): which topics are wanted, who is notified of which, and the answer of each.
class TopicStore {
  public:
    // Marks `topic` as wanted (subscribed, or to be on the next connection); true when it was
    // not before, so that it is to be subscribed now.
    bool want(const std::string& topic);
    // Where a topic is in the store, kept by a caller that reads one topic over and over (a
    // control's status query, every pass): `want` finds the topic there without looking it up,
    // as long as no topic was forgotten since (a topic's state stays where it is till then).
    class Place;
    // The same, and `answer` is set to the topic's answer so far (null when it has none): the read
    // of every pass looks the topic up once, or not at all. `place` is where `topic`, and only
    // it, was found before (or a new Place), and is where it is now.
    bool want(const std::string& topic, const Received*& answer, Place& place);
    // Registers `target` for `topic` under `name` (once per target and topic) and wants the
    // topic; true when it was not wanted before, or its subscription was let go
    // (`letGoOfOwnTopic`): it is then to be subscribed now. The retained message the new
    // subscription is still to deliver raises no notification.
    bool addNotify(NotifyTarget& target, const std::string& name, const std::string& topic);
    // Drops the registration; true when it was the last one of a wanted topic, which is then
    // forgotten (its value would go stale without the subscription) and is to be unsubscribed.
    bool removeNotify(const NotifyTarget& target, const std::string& topic);
    // The topics `target` is registered for.
    std::vector<std::string> topicsOf(const NotifyTarget& target) const;
    // In the order of their names.
    std::vector<std::string> wantedTopics() const;

    // The connection is gone; the retained messages of the next subscription are changes, and
    // every wanted topic is subscribed again.
    void connectionLost();
    // What a message that breaks the payload rules does to its topic.
    enum class BadMessages {
        // A block: the last valid value stays the answer and nobody is notified; before any
        // valid value the failure is the answer.
        KeepLastValid,
        // A status: the failure is the latest answer, as a failed status answer is.
        AreLatest,
    };
    // A message on `topic`: it becomes the topic's answer (but for a bad one as `bad` says) and
    // notifies every registration that has no notification waiting, except for a
    // registration's first retained message. Nothing for a topic not wanted.
    void accept(const std::string& topic, SharedReceived message, bool retained, BadMessages bad);
    // A topic the program writes itself (a station's Data_FromPlc) need not stay subscribed: true
    // when `topic` is subscribed, answers a valid value and nobody is registered for it; it is
    // then counted as unsubscribed until the next connection, and its answer is what the program
    // writes (`written`) from now on.
    bool letGoOfOwnTopic(const std::string& topic);
    // Whether `topic` is let go of on this connection.
    bool isLetGo(const std::string& topic) const;
    // The broker acknowledged the program's block on `topic`, which decodes to `value`: for a
    // topic let go of, or one with an unread write, the new answer (as its echo would have been).
    void written(const std::string& topic, SharedReceived value);
    // The same for a block not decoded yet (a write on a topic let go of is decoded only when the
    // topic is read): true for a topic let go of, whose answer is then none until `written` gives
    // it the decoded block, or a message comes.
    bool writtenUnread(const std::string& topic);
    // The notification posted to `target` for `topic` runs: the next message notifies again.
    // Called before the handler reads the topic, so that no change goes unnoticed.
    void notificationTaken(const NotifyTarget& target, const std::string& topic);

    // The topic's answer so far: the latest value or the failure of the latest message; none
    // while a written block is unread (`writtenUnread`).
    const Received* answer(const std::string& topic) const;
    // A wait for the retained value went unanswered: reads fail at once until a message.
    void markEmpty(const std::string& topic);
    bool isEmpty(const std::string& topic) const;

  private:
    struct Registration {
        NotifyTarget* target;
        std::string name;
        // The retained message that the subscription is still to deliver raises no Notify.
        bool skipRetained;
        // A notification is posted and has not run yet: later messages merge into it.
        bool posted = false;
    };
    struct TopicState {
        bool wanted = false;
        // Wanted, but not subscribed on this connection (`letGoOfOwnTopic`).
        bool letGo = false;
        // A message has arrived since the current subscription was made.
        bool delivered = false;
        bool empty = false;
        // The latest answer is a written block that is not decoded yet (`writtenUnread`).
        bool unreadWrite = false;
        SharedReceived answer;
        std::vector<Registration> registrations;
    };

  public:
    class Place {
        friend class TopicStore;
        TopicState* state_ = nullptr;
        std::uint64_t forgotten_ = 0;
    };

  private:
    const TopicState* find(const std::string& topic) const;

    TextMap<TopicState> topics_;
    // How many topics were forgotten (`removeNotify`): a Place found before a later one is
    // looked up again.
    std::uint64_t forgotten_ = 0;
    // The topics of each target's registrations, so that a control that goes (one of thousands,
    // under the session's lock) does not look through every topic of the plant.
    std::map<const NotifyTarget*, std::set<std::string>> topicsByTarget_;
};

}  // namespace mervane::mqtt
