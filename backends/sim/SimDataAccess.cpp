/*
 * Runs a control's reads, writes and registrations against the variables and lists in the shared
 * `ServerWorld`, each under the world's lock. A registration is kept in two places: the world's
 * list says which objects to ask about a variable, and `registered_` says whether this object
 * still wants it. `SimServer::change` consults both and, with queued delivery, hands the
 * notification to `postNotify`.
 */
#include "backends/sim/SimDataAccess.h"

#include <algorithm>

#include "backends/sim/ValueNotation.h"

namespace mervane::sim {

SimDataAccess::SimDataAccess(std::shared_ptr<ServerWorld> world, NotifyHandler onNotify,
                             Executor& controlThread)
    : world_(std::move(world)), onNotify_(std::move(onNotify)), controlThread_(controlThread) {}

SimDataAccess::~SimDataAccess() {
    const auto held = world_->lock();
    world_->trace.print([] { return std::string("server release DataAccess"); });
}

void SimDataAccess::postNotify(const std::string& name) {
    // The task may run after this object is gone, so it owns copies of the handler and the name,
    // shares the world, and checks `alive_` before anything else.
    controlThread_.post(
        [alive = std::weak_ptr<const bool>(alive_), world = world_, handler = onNotify_, name] {
            if (alive.expired()) {
                return;
            }
            {
                const auto held = world->lock();
                world->trace.print([&] { return "notify " + name; });
            }
            // The lock's scope has ended here, so the handler runs without holding the world.
            if (handler) {
                handler(name);
            }
        });
}

void SimDataAccess::Connect() {
    const auto held = world_->lock();
    world_->call("server.Connect", [] { return std::string("server Connect"); });
}

void SimDataAccess::AddNotify(const std::string& name) {
    const auto held = world_->lock();
    world_->call("server.AddNotify", [&] { return "server AddNotify " + name; });
    if (!registered_.insert(name).second) {
        return;
    }
    // A registration removed and made again is still listed from the first time.
    auto& objects = world_->registrations[name];
    const bool listed = std::any_of(objects.begin(), objects.end(), [this](const auto& object) {
        return object.lock().get() == this;
    });
    if (!listed) {
        // `weak_from_this` needs an object owned by a `shared_ptr`, as `created` makes it; the
        // weak entry does not keep the object alive.
        objects.push_back(weak_from_this());
    }
}

void SimDataAccess::RemoveNotify(const std::string& name) {
    const auto held = world_->lock();
    world_->call("server.RemoveNotify", [&] { return "server RemoveNotify " + name; });
    // The world's list keeps its entry; `isRegistered` now answers false, and the next `change` of
    // the variable drops it.
    registered_.erase(name);
}

Variant SimDataAccess::ValueWithTimeout(const std::string& name, Int16 timeout) {
    const auto held = world_->lock();
    const auto line = [&] { return "server read " + name + " " + std::to_string(timeout.value()); };
    // Not done through `call`, which would print the plain line before the lookup; an unknown
    // variable must print only the line with " FAILS".
    world_->trace.failIfArmed(world_->faults, "server.read:" + name, line);
    const auto variable = world_->variables.find(name);
    if (variable == world_->variables.end()) {
        world_->trace.fail(line, unknownVariable(name));
    }
    world_->trace.print(line);
    return variable->second;
}

void SimDataAccess::SetValueWithTimeout(const std::string& name, Int16 timeout,
                                        const Variant& value) {
    const auto held = world_->lock();
    world_->call("server.write:" + name, [&] {
        return "server write " + name + " " + std::to_string(timeout.value()) + " " +
               valueText(value);
    });
    world_->variables[name] = value;
}

}  // namespace mervane::sim
