#pragma once

#include <memory>
#include <set>
#include <string>

#include "backends/sim/ServerWorld.h"
#include "ports/ServerPorts.h"

namespace mervane::sim {

// The server's data-access object: reads and writes server variables and raises `Notify` for
// the variables registered with `AddNotify`, for as long as the control holds it.
class SimDataAccess final : public DataAccess, public std::enable_shared_from_this<SimDataAccess> {
  public:
    SimDataAccess(std::shared_ptr<ServerWorld> world, NotifyHandler onNotify,
                  Executor& controlThread);
    ~SimDataAccess() override;

    void Connect() override;
    void AddNotify(const std::string& name) override;
    void RemoveNotify(const std::string& name) override;
    Variant ValueWithTimeout(const std::string& name, Int16 timeout) override;
    void SetValueWithTimeout(const std::string& name, Int16 timeout, const Variant& value) override;

    bool isRegistered(const std::string& name) const { return registered_.count(name) > 0; }
    const NotifyHandler& notifyHandler() const { return onNotify_; }
    // Posts `Notify(name)` to the control's thread; it is dropped there when this object has been
    // released meanwhile.
    void postNotify(const std::string& name);

  private:
    std::shared_ptr<ServerWorld> world_;
    NotifyHandler onNotify_;
    std::set<std::string, std::less<>> registered_;
    Executor& controlThread_;
    // Lives as long as this object; a posted notification holds it weakly.
    std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
};

}  // namespace mervane::sim
