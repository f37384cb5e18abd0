/*
 * Connects the stations' command topics to one handler and publishes the results through the same
 * MQTT session, which is held by reference and must outlive the object.
 */
#include "backends/mqtt/CommandTopics.h"

namespace mervane::mqtt {

CommandTopics::CommandTopics(MqttSession& session, const std::vector<std::string>& stations,
                             CommandHandler onCommand)
    : session_(session),
      topics_(session.options().topicPrefix, session.options().clientId),
      onCommand_(std::move(onCommand)) {
    for (const std::string& station : stations) {
        listen(station);
    }
}

void CommandTopics::listen(const std::string& station) {
    // The callback holds its own copies of the station name and the handler, so it does not refer
    // back to this object.
    session_.listen(
        topics_.command(station),
        [station, onCommand = onCommand_](const std::string&, const std::string& body,
                                          bool retained) { onCommand(station, body, retained); });
}

void CommandTopics::publishResult(const std::string& station, const std::string& result) {
    session_.publishOnce(topics_.commandResult(station), result);
}

}  // namespace mervane::mqtt
