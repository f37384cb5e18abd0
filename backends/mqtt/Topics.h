#pragma once

#include <string>
#include <string_view>

namespace mervane::mqtt {

// The topics of one client under its topic prefix: pure functions of the prefix and the client
// id, without a broker.
class TopicNames {
  public:
    TopicNames(std::string prefix, std::string clientId);

    // `<prefix>/` and the name of a server variable `Station\Variable` with every `\` as `/`;
    // fails with InvalidTopic for a name that is empty or holds a wildcard or a control
    // character.
    std::string variable(const std::string& name) const;
    std::string status(const std::string& station) const;
    std::string panel(const std::string& station) const;
    std::string command(const std::string& station) const;
    std::string commandResult(const std::string& station) const;
    std::string online() const;
    std::string reports() const;

    // The station of a topic `<prefix>/<station>/...`; empty for any other topic.
    std::string_view stationOf(std::string_view topic) const;
    // Whether `topic` is a station's `Status`, or its `Data_FromPlc`.
    bool isStatus(std::string_view topic) const;
    bool isFromPlc(std::string_view topic) const;

  private:
    // Whether `topic` is `<prefix>/<station>/<level>`.
    bool isStationTopic(std::string_view topic, std::string_view level) const;

    std::string prefix_;
    std::string clientId_;
};

}  // namespace mervane::mqtt
