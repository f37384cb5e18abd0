/*
 * Builds the topics a client uses and takes incoming ones apart again. The station topics all go
 * through variable(), which checks the name and turns its `\` into topic levels, while the
 * client's own topics are put together directly. In the other direction stationOf() cuts out the
 * level after the prefix, and isStationTopic() builds on it to recognise one exact level below a
 * station.
 */
#include "backends/mqtt/Topics.h"

#include <algorithm>

#include "backends/mqtt/MqttErrors.h"
#include "base/Failure.h"

namespace mervane::mqtt {
namespace {

bool holdsInvalidTopicCharacter(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        // Where char is signed, the bytes of UTF-8 letters are negative and would count as below
        // 0x20 without this cast.
        const auto code = static_cast<unsigned char>(c);
        return c == '+' || c == '#' || code < 0x20 || code == 0x7f;
    });
}

}  // namespace

TopicNames::TopicNames(std::string prefix, std::string clientId)
    : prefix_(std::move(prefix)), clientId_(std::move(clientId)) {}

std::string TopicNames::variable(const std::string& name) const {
    if (name.empty() || holdsInvalidTopicCharacter(name)) {
        throw Failure(error::InvalidTopic,
                      "The server variable \"" + name +
                          "\" gives no valid MQTT topic (empty, a wildcard or a control character)",
                      "MqttBackend");
    }
    // With the prefix `plant`, `S1\Status` becomes `plant/S1/Status`.
    std::string topic = prefix_ + "/" + name;
    std::replace(topic.begin(), topic.end(), '\\', '/');
    return topic;
}

std::string TopicNames::status(const std::string& station) const {
    return variable(station + "\\Status");
}

std::string TopicNames::panel(const std::string& station) const {
    return variable(station + "\\Panel");
}

std::string TopicNames::command(const std::string& station) const {
    return variable(station + "\\Command");
}

std::string TopicNames::commandResult(const std::string& station) const {
    return variable(station + "\\CommandResult");
}

// The client id is part of the topic, which keeps clients under one prefix apart.
std::string TopicNames::online() const {
    return prefix_ + "/clients/" + clientId_ + "/online";
}

std::string TopicNames::reports() const {
    return prefix_ + "/clients/" + clientId_ + "/reports";
}

std::string_view TopicNames::stationOf(std::string_view topic) const {
    // The size test comes first, so that the index behind the prefix is valid. The `/` test keeps
    // `plant2/S1/Status` from matching the prefix `plant`.
    if (topic.size() <= prefix_.size() || topic.substr(0, prefix_.size()) != prefix_ ||
        topic[prefix_.size()] != '/') {
        return {};
    }
    const std::string_view rest = topic.substr(prefix_.size() + 1);
    // A station counts only with a further level behind it: `plant/S1` gives an empty view.
    const std::size_t end = rest.find('/');
    return end == std::string_view::npos ? std::string_view{} : rest.substr(0, end);
}

bool TopicNames::isStationTopic(std::string_view topic, std::string_view level) const {
    const std::string_view station = stationOf(topic);
    // The length rules out deeper topics: for `plant/S1/Status` it is 5 + 1 + 2 + 1 + 6 = 15,
    // while `plant/S1/x/Status` has 17.
    return !station.empty() &&
           topic.size() == prefix_.size() + 1 + station.size() + 1 + level.size() &&
           topic.substr(topic.size() - level.size()) == level;
}

bool TopicNames::isStatus(std::string_view topic) const {
    return isStationTopic(topic, "Status");
}

bool TopicNames::isFromPlc(std::string_view topic) const {
    return isStationTopic(topic, "Data_FromPlc");
}

}  // namespace mervane::mqtt
