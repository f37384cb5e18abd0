#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/Executor.h"
#include "base/Export.h"
#include "base/Int16.h"
#include "base/Variant.h"

namespace mervane {

// The ports to the communication server and the PLC.
//
// Threads and time: every call is made on the control's thread and returns within a bounded
// time, or fails with a `Failure`: a server call within the time-out it is given (or, for the
// calls without one, at once), a PLC call within the backend's response time-out for each request
// it makes. A backend that cannot reach its peer fails at once rather than wait again for a peer
// it already knows to be down.
//
// The communication server's objects. Releasing the last reference releases the object; every
// call may fail with a `Failure`.
class MERVANE_EXPORT ServerObject {
  public:
    virtual ~ServerObject() = default;
};

class MERVANE_EXPORT ServerConnection {
  public:
    virtual ~ServerConnection() = default;
    virtual void Start() = 0;
    // The error status of a station: 1 ready, other values an error.
    virtual Variant ErrorStatus(const std::string& stationId, Int16 timeout) = 0;
};

class MERVANE_EXPORT DataAccess {
  public:
    virtual ~DataAccess() = default;
    virtual void Connect() = 0;
    virtual void AddNotify(const std::string& name) = 0;
    virtual void RemoveNotify(const std::string& name) = 0;
    virtual Variant ValueWithTimeout(const std::string& name, Int16 timeout) = 0;
    virtual void SetValueWithTimeout(const std::string& name, Int16 timeout,
                                     const Variant& value) = 0;
};

// Receives the data-access object's `Notify` event. It is only ever called on the control's
// thread: a backend that learns of a change on a thread of its own posts the call through the
// control's executor.
using NotifyHandler = std::function<void(const std::string& strVarName)>;

// Creates the server's objects, as the platform's component creation does.
class MERVANE_EXPORT CommunicationServer {
  public:
    virtual ~CommunicationServer() = default;
    virtual std::shared_ptr<ServerObject> CreateServerObject() = 0;
    virtual std::shared_ptr<ServerConnection> CreateConnection() = 0;
    // The new object raises `Notify` through `onNotify` for as long as it lives, on the
    // control's thread: from elsewhere through `controlThread`. A notification posted before the
    // object was released and run after it is dropped; once the release has returned, nothing
    // more is posted for the object.
    virtual std::shared_ptr<DataAccess> CreateDataAccess(NotifyHandler onNotify,
                                                         Executor& controlThread) = 0;
    // Whether the server can be reached for `stationId` right now, as far as the backend knows
    // without asking it: what a host shows beside the control's own state. Safe from any
    // thread; never waits. A backend without a peer of its own (the simulation) is always up.
    virtual bool peerReachable(const std::string& stationId) const {
        static_cast<void>(stationId);
        return true;
    }
};

// The PLC's variables by name; one object serves every control of a process, so it is safe to
// call from the threads of several controls at once.
class MERVANE_EXPORT PlcVariableAccess {
  public:
    virtual ~PlcVariableAccess() = default;
    virtual Variant ReadValue(const std::string& name) = 0;
    virtual Int16 WriteValue(const std::string& name, const Variant& value) = 0;
    // Whether every connection that holds one of `stationId`'s variables is up right now, as
    // far as the backend knows without asking the PLC; safe from any thread, never waits. A
    // backend without a peer of its own (the simulation) is always up.
    virtual bool peerReachable(const std::string& stationId) const {
        static_cast<void>(stationId);
        return true;
    }
};

}  // namespace mervane
