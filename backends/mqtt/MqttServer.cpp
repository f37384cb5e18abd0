#include "backends/mqtt/MqttServer.h"

#include <map>
#include <string>

#include "backends/mqtt/MqttDataAccess.h"

namespace mervane::mqtt {
namespace {

// The server object holds nothing of its own; it keeps the session alive while the control
// holds it.
class MqttServerObject final : public ServerObject {
  public:
    explicit MqttServerObject(std::shared_ptr<MqttSession> session)
        : session_(std::move(session)) {}

  private:
    std::shared_ptr<MqttSession> session_;
};

// A control's connection, called from that control's thread only.
class MqttConnection final : public ServerConnection {
  public:
    explicit MqttConnection(std::shared_ptr<MqttSession> session) : session_(std::move(session)) {}

    // The session connects by itself.
    void Start() override {}

    // The status query of every pass: the station's topic is built once, its place in the
    // session's topics found once, and the session answers with the status it decoded when the
    // message came.
    Variant ErrorStatus(const std::string& stationId, Int16 timeout) override {
        auto status = statuses_.find(stationId);
        if (status == statuses_.end()) {
            status =
                statuses_.emplace(stationId, Status{session_->statusTopic(stationId), {}}).first;
        }
        return session_->read(status->second.topic, timeout, status->second.place);
    }

  private:
    struct Status {
        std::string topic;
        TopicStore::Place place;
    };
    std::shared_ptr<MqttSession> session_;
    std::map<std::string, Status, std::less<>> statuses_;
};

}  // namespace

MqttServer::MqttServer(std::shared_ptr<MqttSession> session) : session_(std::move(session)) {}

std::shared_ptr<ServerObject> MqttServer::CreateServerObject() {
    return std::make_shared<MqttServerObject>(session_);
}

std::shared_ptr<ServerConnection> MqttServer::CreateConnection() {
    return std::make_shared<MqttConnection>(session_);
}

std::shared_ptr<DataAccess> MqttServer::CreateDataAccess(NotifyHandler onNotify,
                                                         Executor& controlThread) {
    return std::make_shared<MqttDataAccess>(session_, std::move(onNotify), controlThread);
}

bool MqttServer::peerReachable(const std::string& stationId) const {
    static_cast<void>(stationId);
    return session_->connected();
}

}  // namespace mervane::mqtt
