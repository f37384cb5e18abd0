#include "headless/WatchedPorts.h"

#include <utility>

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

// The notifications of one data-access object, on the control's thread only.
struct WatchedServer::NotifyGate {
    NotifyHandler handler;
    Executor& controlThread;
    // The variables whose Notify ran since the last pass, and those held back meanwhile.
    std::set<std::string> ran;
    std::set<std::string> held;

    void notify(const std::string& name) {
        if (!ran.insert(name).second) {
            held.insert(name);
            return;
        }
        handler(name);
    }

    // Every held variable gets one Notify, posted so that it runs as the backend's would.
    void passEnded(const std::shared_ptr<NotifyGate>& self) {
        ran.clear();
        for (const std::string& name : std::exchange(held, {})) {
            controlThread.post([gate = std::weak_ptr<NotifyGate>(self), name] {
                if (const auto alive = gate.lock()) {
                    alive->notify(name);
                }
            });
        }
    }
};

class WatchedDataAccess final : public DataAccess {
  public:
    WatchedDataAccess(std::shared_ptr<DataAccess> access, WatchedServer& server,
                      std::shared_ptr<WatchedServer::NotifyGate> gate)
        : access_(std::move(access)), server_(server), gate_(std::move(gate)) {}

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
    // Released with the object, so that nothing held back reaches a released object.
    std::shared_ptr<WatchedServer::NotifyGate> gate_;
};

std::shared_ptr<DataAccess> WatchedServer::CreateDataAccess(NotifyHandler onNotify,
                                                            Executor& controlThread) {
    auto gate =
        std::make_shared<NotifyGate>(NotifyGate{std::move(onNotify), controlThread, {}, {}});
    std::erase_if(gates_, [](const std::weak_ptr<NotifyGate>& made) { return made.expired(); });
    gates_.push_back(gate);
    // The backend's notifications pass the gate; the gate is reached through a weak reference,
    // since the backend may still hold the handler when the object has been released.
    NotifyHandler gated = [weak = std::weak_ptr<NotifyGate>(gate)](const std::string& name) {
        if (const auto alive = weak.lock()) {
            alive->notify(name);
        }
    };
    return std::make_shared<WatchedDataAccess>(
        server_.CreateDataAccess(std::move(gated), controlThread), *this, std::move(gate));
}

void WatchedServer::passEnded() {
    for (const std::weak_ptr<NotifyGate>& made : gates_) {
        if (const auto gate = made.lock()) {
            gate->passEnded(gate);
        }
    }
}

}  // namespace mervane::headless
