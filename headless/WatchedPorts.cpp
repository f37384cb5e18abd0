#include "headless/WatchedPorts.h"

namespace mervane::headless {

Int16 WatchedPlc::WriteValue(const std::string& name, const Variant& value) {
    const Int16 result = plc_.WriteValue(name, value);
    if (name == stateVariable_) {
        stateWritten_.store(value.toInt32(), std::memory_order_relaxed);
    } else if (name == blockVariable_) {
        blocksToPlc_.fetch_add(1, std::memory_order_relaxed);
    }
    return result;
}

class WatchedDataAccess final : public DataAccess {
  public:
    WatchedDataAccess(std::shared_ptr<DataAccess> access, WatchedServer& server)
        : access_(std::move(access)), server_(server) {}

    void Connect() override { access_->Connect(); }
    void AddNotify(const std::string& name) override { access_->AddNotify(name); }
    void RemoveNotify(const std::string& name) override { access_->RemoveNotify(name); }
    Variant ValueWithTimeout(const std::string& name, Int16 timeout) override {
        return access_->ValueWithTimeout(name, timeout);
    }
    void SetValueWithTimeout(const std::string& name, Int16 timeout,
                             const Variant& value) override {
        access_->SetValueWithTimeout(name, timeout, value);
        if (name == server_.fromPlcPath_) {
            server_.blocksFromPlc_.fetch_add(1, std::memory_order_relaxed);
        }
    }

  private:
    std::shared_ptr<DataAccess> access_;
    WatchedServer& server_;
};

std::shared_ptr<DataAccess> WatchedServer::CreateDataAccess(NotifyHandler onNotify,
                                                            Executor& controlThread) {
    return std::make_shared<WatchedDataAccess>(
        server_.CreateDataAccess(std::move(onNotify), controlThread), *this);
}

}  // namespace mervane::headless
