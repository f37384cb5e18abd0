#pragma once

#include <map>
#include <memory>
#include <string>

#include "backends/mqtt/MqttSession.h"
#include "ports/ServerPorts.h"

namespace mervane::mqtt {

// A control's data-access object: server variables as retained topics, change notification as
// a subscription whose messages are posted to the control's thread. Its calls come from that
// thread only.
class MqttDataAccess final : public DataAccess, private NotifyTarget {
  public:
    MqttDataAccess(std::shared_ptr<MqttSession> session, NotifyHandler onNotify,
                   Executor& controlThread);
    ~MqttDataAccess() override;
    MqttDataAccess(const MqttDataAccess&) = delete;
    MqttDataAccess& operator=(const MqttDataAccess&) = delete;

    // Nothing to do: the session connects in the background.
    void Connect() override {}
    void AddNotify(const std::string& name) override;
    void RemoveNotify(const std::string& name) override;
    Variant ValueWithTimeout(const std::string& name, Int16 timeout) override;
    void SetValueWithTimeout(const std::string& name, Int16 timeout, const Variant& value) override;

  private:
    void postNotify(const std::string& name, const std::string& topic) override;
    // The topic of a server variable, built once.
    const std::string& topicOf(const std::string& name);

    std::shared_ptr<MqttSession> session_;
    NotifyHandler onNotify_;
    Executor& controlThread_;
    std::map<std::string, std::string, std::less<>> topics_;
    // Lives as long as this object; a posted notification holds it weakly and is dropped when
    // it runs after the release.
    std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
};

}  // namespace mervane::mqtt
