/*
 * Serves one control's variable access by turning each name into a topic and passing the call to
 * the shared session. Notifications come back the other way: the session calls postNotify, which
 * queues the handler on the control's thread. Destruction withdraws the registrations first, so
 * the session keeps no reference to a dead target.
 */
#include "backends/mqtt/MqttDataAccess.h"

namespace mervane::mqtt {

MqttDataAccess::MqttDataAccess(std::shared_ptr<MqttSession> session, NotifyHandler onNotify,
                               Executor& controlThread)
    : session_(std::move(session)), onNotify_(std::move(onNotify)), controlThread_(controlThread) {}

MqttDataAccess::~MqttDataAccess() {
    session_->removeTarget(*this);
}

// The returned reference stays valid while other names are added, as a std::map does not move its
// entries. If variableTopic throws, nothing is stored and the next call tries again.
const std::string& MqttDataAccess::topicOf(const std::string& name) {
    auto found = topics_.find(name);
    if (found == topics_.end()) {
        found = topics_.emplace(name, session_->variableTopic(name)).first;
    }
    return found->second;
}

void MqttDataAccess::AddNotify(const std::string& name) {
    session_->addNotify(*this, name, topicOf(name));
}

void MqttDataAccess::RemoveNotify(const std::string& name) {
    session_->removeNotify(*this, topicOf(name));
}

Variant MqttDataAccess::ValueWithTimeout(const std::string& name, Int16 timeout) {
    return session_->read(topicOf(name), timeout);
}

void MqttDataAccess::SetValueWithTimeout(const std::string& name, Int16 timeout,
                                         const Variant& value) {
    session_->write(topicOf(name), timeout, value);
}

// The session merges the messages that arrive while this notification waits into it; running,
// it tells the session first, so that a message after that posts another one.
void MqttDataAccess::postNotify(const std::string& name, const std::string& topic) {
    controlThread_.post([alive = std::weak_ptr<const bool>(alive_), handler = onNotify_,
                         session = std::weak_ptr<MqttSession>(session_),
                         self = static_cast<NotifyTarget*>(this), name, topic] {
        // This test comes before any use of self, which dangles once the object is gone.
        if (alive.expired()) {
            return;
        }
        if (const auto live = session.lock()) {
            live->notificationTaken(*self, topic);
        }
        if (handler) {
            handler(name);
        }
    });
}

}  // namespace mervane::mqtt
