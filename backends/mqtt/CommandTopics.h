#pragma once

#include <functional>
#include <string>
#include <vector>

#include "backends/mqtt/MqttSession.h"
#include "backends/mqtt/Topics.h"

namespace mervane::mqtt {

// The operator's `Command` topics of a process's stations and their `CommandResult` topics:
// every command that arrives goes to the handler as it came (on the client library's thread,
// which must not run it), and each result is published once, not retained.
class CommandTopics {
  public:
    using CommandHandler =
        std::function<void(const std::string& station, const std::string& body, bool retained)>;

    // Listens on the `Command` topic of each of `stations` from now on.
    CommandTopics(MqttSession& session, const std::vector<std::string>& stations,
                  CommandHandler onCommand);

    // Listens on the `Command` topic of `station` too (a station a reload added).
    void listen(const std::string& station);
    void publishResult(const std::string& station, const std::string& result);

  private:
    MqttSession& session_;
    TopicNames topics_;
    CommandHandler onCommand_;
};

}  // namespace mervane::mqtt
