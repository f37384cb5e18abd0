/*
 * Keeps one state per topic, with its latest answer and its registrations. Reading or registering
 * marks a topic as wanted, `accept` stores each message and posts notifications, and
 * `notificationTaken` allows the next one. For a topic let go of, `written` and `writtenUnread`
 * supply the answer in place of messages. The returned booleans tell the caller when to subscribe
 * or unsubscribe. `topicsByTarget_` mirrors the registrations, so the two must change together.
 */
#include "backends/mqtt/TopicStore.h"

#include <algorithm>

namespace mervane::mqtt {

bool TopicStore::want(const std::string& topic) {
    const Received* answer = nullptr;
    // A new Place has no state yet, so this overload looks the topic up on each call.
    Place place;
    return want(topic, answer, place);
}

bool TopicStore::want(const std::string& topic, const Received*& answer, Place& place) {
    // The count covers all topics: a Place that noted 3 while the store is at 4 looks its topic up
    // again, even if a different topic was forgotten.
    if (place.state_ == nullptr || place.forgotten_ != forgotten_) {
        place.state_ = &topics_[topic];
        place.forgotten_ = forgotten_;
    }
    TopicState& state = *place.state_;
    const bool first = !state.wanted;
    state.wanted = true;
    // The pointer leads into the message the state holds, so it is sure to last only until a later
    // message or write replaces that answer.
    answer = state.unreadWrite ? nullptr : state.answer.get();
    return first;
}

bool TopicStore::addNotify(NotifyTarget& target, const std::string& name,
                           const std::string& topic) {
    auto& state = topics_[topic];
    const bool known = std::any_of(state.registrations.begin(), state.registrations.end(),
                                   [&](const auto& known) { return known.target == &target; });
    if (!known) {
        // Once a message has come on this subscription, there is no first retained one left to
        // skip.
        state.registrations.push_back({&target, name, !state.delivered});
        topicsByTarget_[&target].insert(topic);
    }
    // A topic let go of still counts as wanted, so `want` alone would return false and the topic
    // would not be subscribed again.
    const bool letGo = state.letGo;
    state.letGo = false;
    return want(topic) || letGo;
}

bool TopicStore::removeNotify(const NotifyTarget& target, const std::string& topic) {
    const auto found = topics_.find(topic);
    if (found == topics_.end()) {
        return false;
    }
    auto& registrations = found->second.registrations;
    const auto removed = std::remove_if(registrations.begin(), registrations.end(),
                                        [&](const auto& known) { return known.target == &target; });
    if (removed == registrations.end()) {
        return false;
    }
    registrations.erase(removed, registrations.end());
    if (const auto byTarget = topicsByTarget_.find(&target); byTarget != topicsByTarget_.end()) {
        byTarget->second.erase(topic);
        // An empty set is dropped, so that no entry stays behind for a target without
        // registrations.
        if (byTarget->second.empty()) {
            topicsByTarget_.erase(byTarget);
        }
    }
    if (!registrations.empty()) {
        return false;
    }
    const bool wanted = found->second.wanted;
    topics_.erase(found);
    // Places may still point to the erased state; the raised count keeps `want` from using them.
    ++forgotten_;
    return wanted;
}

std::vector<std::string> TopicStore::topicsOf(const NotifyTarget& target) const {
    const auto found = topicsByTarget_.find(&target);
    if (found == topicsByTarget_.end()) {
        return {};
    }
    return {found->second.begin(), found->second.end()};
}

std::vector<std::string> TopicStore::wantedTopics() const {
    std::vector<std::string> topics;
    for (const auto& [topic, state] : topics_) {
        if (state.wanted) {
            topics.push_back(topic);
        }
    }
    // Sorted here, so the result does not depend on the order in which the map is walked.
    std::sort(topics.begin(), topics.end());
    return topics;
}

void TopicStore::connectionLost() {
    // Answers and `posted` marks stay: the last values remain readable, and a notification still
    // waiting goes on merging later messages.
    for (auto& [topic, state] : topics_) {
        state.delivered = false;
        state.letGo = false;
        for (auto& registration : state.registrations) {
            registration.skipRetained = false;
        }
    }
}

void TopicStore::accept(const std::string& topic, SharedReceived message, bool retained,
                        BadMessages bad) {
    const auto found = topics_.find(topic);
    if (found == topics_.end() || !found->second.wanted) {
        return;
    }
    auto& state = found->second;
    state.delivered = true;
    state.empty = false;
    state.unreadWrite = false;
    const bool masked =
        bad == BadMessages::KeepLastValid && std::holds_alternative<Failure>(*message);
    // Only a valid earlier answer is kept. If there is none, or it is a failure, the new failure
    // becomes the answer below, still without a notification.
    if (masked && state.answer && std::holds_alternative<Variant>(*state.answer)) {
        // The subscription's retained message has come, whatever it held.
        for (auto& registration : state.registrations) {
            registration.skipRetained = false;
        }
        return;
    }
    state.answer = std::move(message);
    for (auto& registration : state.registrations) {
        // For a new registration, a retained first message is stored but not notified, and the
        // second message is. A first message that is not retained is notified at once; either way
        // the flag is used up.
        const bool skip = masked || (registration.skipRetained && retained);
        registration.skipRetained = false;
        if (!skip && !registration.posted) {
            registration.posted = true;
            registration.target->postNotify(registration.name, topic);
        }
    }
}

bool TopicStore::letGoOfOwnTopic(const std::string& topic) {
    const auto found = topics_.find(topic);
    if (found == topics_.end()) {
        return false;
    }
    auto& state = found->second;
    // A topic already let go of gives false, so the caller is told to unsubscribe only once per
    // connection.
    if (!state.wanted || state.letGo || !state.registrations.empty() || !state.answer ||
        !std::holds_alternative<Variant>(*state.answer)) {
        return false;
    }
    state.letGo = true;
    return true;
}

bool TopicStore::isLetGo(const std::string& topic) const {
    const TopicState* state = find(topic);
    return state && state->letGo;
}

void TopicStore::written(const std::string& topic, SharedReceived value) {
    const auto found = topics_.find(topic);
    if (found == topics_.end()) {
        return;
    }
    auto& state = found->second;
    // With neither flag set the subscription supplies the answer, so the value is dropped. A
    // failure leaves the old answer in place, but the unread mark is cleared either way.
    if ((state.letGo || state.unreadWrite) && std::holds_alternative<Variant>(*value)) {
        state.answer = std::move(value);
    }
    state.unreadWrite = false;
}

bool TopicStore::writtenUnread(const std::string& topic) {
    const auto found = topics_.find(topic);
    if (found == topics_.end() || !found->second.letGo) {
        return false;
    }
    // The older answer stays in the state, but `answer` and `want` give null while this mark is
    // set.
    found->second.unreadWrite = true;
    return true;
}

void TopicStore::notificationTaken(const NotifyTarget& target, const std::string& topic) {
    const auto found = topics_.find(topic);
    if (found == topics_.end()) {
        return;
    }
    for (auto& registration : found->second.registrations) {
        if (registration.target == &target) {
            // Other targets of the topic keep their own marks, as each has its own notification
            // waiting.
            registration.posted = false;
        }
    }
}

const TopicStore::TopicState* TopicStore::find(const std::string& topic) const {
    const auto found = topics_.find(topic);
    return found == topics_.end() ? nullptr : &found->second;
}

const Received* TopicStore::answer(const std::string& topic) const {
    const TopicState* state = find(topic);
    // Null stands alike for an unknown topic, one without a message yet and one with an unread
    // write.
    return state && state->answer && !state->unreadWrite ? state->answer.get() : nullptr;
}

void TopicStore::markEmpty(const std::string& topic) {
    // The next message that `accept` takes for the topic clears the mark.
    topics_[topic].empty = true;
}

bool TopicStore::isEmpty(const std::string& topic) const {
    const TopicState* state = find(topic);
    return state && state->empty;
}

}  // namespace mervane::mqtt
