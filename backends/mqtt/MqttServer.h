#pragma once

#include <memory>

#include "backends/mqtt/MqttSession.h"
#include "ports/ServerPorts.h"

namespace mervane::mqtt {

// The communication server over MQTT: every object it creates works on the process's one
// session, which stays alive for as long as any of them does.
class MqttServer final : public CommunicationServer {
  public:
    explicit MqttServer(std::shared_ptr<MqttSession> session);

    std::shared_ptr<ServerObject> CreateServerObject() override;
    std::shared_ptr<ServerConnection> CreateConnection() override;
    std::shared_ptr<DataAccess> CreateDataAccess(NotifyHandler onNotify,
                                                 Executor& controlThread) override;
    // True for every station while the session holds its broker connection.
    bool peerReachable(const std::string& stationId) const override;

    MqttSession& session() { return *session_; }

  private:
    std::shared_ptr<MqttSession> session_;
};

}  // namespace mervane::mqtt
