/*
 * Creates the server's objects and delivers variable changes to them, with all state held in one
 * `ServerWorld` that the server and its objects share. A control's calls ask the fault plan first
 * and then print their trace line, while the setters change the state directly. `change` stores
 * the value, finds the data-access objects registered for it and either runs their handlers itself
 * or posts to their executors. The world's mutex is recursive, so an object can be created or
 * released by a thread that already holds it.
 */
#include "backends/sim/SimServer.h"

#include <algorithm>

#include "backends/sim/SimDataAccess.h"

namespace mervane::sim {
namespace {

// Every object of the server reports its release when the control lets go of its last
// reference.
class SimServerObject final : public ServerObject {
  public:
    explicit SimServerObject(std::shared_ptr<ServerWorld> world) : world_(std::move(world)) {}
    ~SimServerObject() override {
        const auto held = world_->lock();
        world_->trace.print([] { return std::string("server release ServerObject"); });
    }

  private:
    std::shared_ptr<ServerWorld> world_;
};

class SimConnection final : public ServerConnection {
  public:
    explicit SimConnection(std::shared_ptr<ServerWorld> world) : world_(std::move(world)) {}
    ~SimConnection() override {
        const auto held = world_->lock();
        world_->trace.print([] { return std::string("server release Connection"); });
    }

    void Start() override {
        const auto held = world_->lock();
        world_->call("server.Start", [] { return std::string("server Start"); });
    }

    Variant ErrorStatus(const std::string& stationId, Int16 timeout) override {
        const auto held = world_->lock();
        const auto line = [&] {
            return "server ErrorStatus " + stationId + " " + std::to_string(timeout.value());
        };
        world_->trace.failIfArmed(world_->faults, "server.ErrorStatus", line);
        // The answer for a station without an entry in `stationStatus`.
        Variant answer = std::int32_t{1};
        if (const auto status = world_->stationStatus.find(stationId);
            status != world_->stationStatus.end()) {
            // An entry without a value was put there by `failErrorStatus`; the query then fails
            // even though the plan has nothing armed.
            if (!status->second) {
                world_->trace.fail(line, FaultPlan::injectedFailure());
            }
            answer = *status->second;
        }
        world_->trace.print(line);
        return answer;
    }

  private:
    std::shared_ptr<ServerWorld> world_;
};

// Creates one of the server's objects, unless the plan makes its creation fail.
template <class Object, class... Arguments>
std::shared_ptr<Object> created(const std::shared_ptr<ServerWorld>& world, const std::string& kind,
                                Arguments&&... arguments) {
    // The plan is asked before the object exists, so a failed creation leaves no object behind and
    // no release line is printed later.
    world->call("server.create." + kind, [&] { return "server create " + kind; });
    return std::make_shared<Object>(world, std::forward<Arguments>(arguments)...);
}

}  // namespace

SimServer::SimServer(FaultPlan& faults) : world_(std::make_shared<ServerWorld>(faults)) {}

SimServer::~SimServer() = default;

void SimServer::observe(TraceObserver observer) {
    const auto held = world_->lock();
    world_->trace.observe(std::move(observer));
}

void SimServer::setValue(const std::string& name, Variant value) {
    const auto held = world_->lock();
    world_->variables[name] = std::move(value);
}

void SimServer::change(const std::string& name, Variant value) {
    auto held = world_->lock();
    // Stored before anyone is notified, so a handler that reads the variable gets the new value.
    world_->variables[name] = std::move(value);
    const auto registered = world_->registrations.find(name);
    if (registered == world_->registrations.end()) {
        return;
    }
    auto& known = registered->second;
    // Drops the entries of released objects and of those that called `RemoveNotify`, which leaves
    // its entry in the list. Without this the list would keep dead entries from one change to the
    // next.
    known.erase(std::remove_if(known.begin(), known.end(),
                               [&](const auto& object) {
                                   const auto live = object.lock();
                                   return !live || !live->isRegistered(name);
                               }),
                known.end());
    // A handler may release data-access objects or register new ones; the objects registered at
    // the change are asked one by one, each only while it still lives.
    const auto objects = known;
    for (const auto& object : objects) {
        auto live = object.lock();
        if (!live || !live->isRegistered(name)) {
            continue;
        }
        // Posting only queues the work, so the lock can stay held; the trace line is printed when
        // the task runs.
        if (queuedDelivery_) {
            live->postNotify(name);
            continue;
        }
        // The handler is copied: the control may release the object while its handler runs.
        const NotifyHandler handler = live->notifyHandler();
        // Were this reference kept, an object that the handler lets go of would report its release
        // only after the handler had returned.
        live.reset();
        world_->trace.print([&] { return "notify " + name; });
        if (handler) {
            // The handler runs unlocked, so other threads can use the server meanwhile. The lock
            // is taken again before the next object is checked, since that check reads state the
            // world's lock guards.
            held.unlock();
            handler(name);
            held.lock();
        }
    }
}

std::optional<Variant> SimServer::value(const std::string& name) const {
    const auto held = world_->lock();
    const auto variable = world_->variables.find(name);
    if (variable == world_->variables.end()) {
        return std::nullopt;
    }
    return variable->second;
}

void SimServer::setErrorStatus(const std::string& station, Variant answer) {
    const auto held = world_->lock();
    world_->stationStatus[station] = std::move(answer);
}

void SimServer::failErrorStatus(const std::string& station) {
    const auto held = world_->lock();
    // The entry must stay, without a value: erasing it would bring back the default answer 1. A
    // later `setErrorStatus` replaces it.
    world_->stationStatus[station] = std::nullopt;
}

std::shared_ptr<ServerObject> SimServer::CreateServerObject() {
    const auto held = world_->lock();
    return created<SimServerObject>(world_, "ServerObject");
}

std::shared_ptr<ServerConnection> SimServer::CreateConnection() {
    const auto held = world_->lock();
    return created<SimConnection>(world_, "Connection");
}

std::shared_ptr<DataAccess> SimServer::CreateDataAccess(NotifyHandler onNotify,
                                                        Executor& controlThread) {
    const auto held = world_->lock();
    // The handler is moved into the object, but the executor is passed on as a reference and kept
    // as one, so it must outlive the object's use of it.
    return created<SimDataAccess>(world_, "DataAccess", std::move(onNotify), controlThread);
}

}  // namespace mervane::sim
