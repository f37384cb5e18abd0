#pragma once

#include <memory>
#include <optional>
#include <string>

#include "backends/sim/FaultPlan.h"
#include "backends/sim/Trace.h"
#include "base/Variant.h"
#include "ports/ServerPorts.h"

namespace mervane::sim {

struct ServerWorld;

// An in-process communication server: its variables, the error status of its stations and the
// objects a control creates. Every call is traced and may be made to fail through the plan.
// The plan must outlive the server and the objects it hands out.
class SimServer final : public CommunicationServer {
  public:
    explicit SimServer(FaultPlan& faults);
    ~SimServer() override;
    SimServer(const SimServer&) = delete;
    SimServer& operator=(const SimServer&) = delete;

    void observe(TraceObserver observer);

    // Sets a variable without notifying anyone.
    void setValue(const std::string& name, Variant value);
    // Sets a variable and, on every live data-access object that registered it, raises
    // `Notify(name)`: at once on the caller's thread, or, with queued delivery, through the
    // executor of the object's control, as a backend with threads of its own does.
    void change(const std::string& name, Variant value);
    // Queued delivery on or off (off at the start).
    void setQueuedDelivery(bool queued) { queuedDelivery_ = queued; }
    // The variable's value; nothing when the server holds no such variable.
    std::optional<Variant> value(const std::string& name) const;

    // `ErrorStatus` for `station` answers `answer` from now on (every station answers 1 until
    // told otherwise).
    void setErrorStatus(const std::string& station, Variant answer);
    // `ErrorStatus` for `station` fails from now on.
    void failErrorStatus(const std::string& station);

    std::shared_ptr<ServerObject> CreateServerObject() override;
    std::shared_ptr<ServerConnection> CreateConnection() override;
    std::shared_ptr<DataAccess> CreateDataAccess(NotifyHandler onNotify,
                                                 Executor& controlThread) override;

  private:
    // Shared with the objects handed out, so that each of them stays usable for as long as
    // the control holds it.
    std::shared_ptr<ServerWorld> world_;
    bool queuedDelivery_ = false;
};

}  // namespace mervane::sim
