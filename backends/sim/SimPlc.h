#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "backends/sim/FaultPlan.h"
#include "backends/sim/Trace.h"
#include "base/Variant.h"
#include "ports/ServerPorts.h"

namespace mervane::sim {

// An in-process PLC: variables by name holding any value. Reading a variable that it does not
// hold fails; writing creates or replaces it. Every call is traced and may be made to fail
// through the plan, which must outlive the PLC. Safe to use from several threads.
class SimPlc final : public PlcVariableAccess {
  public:
    explicit SimPlc(FaultPlan& faults) : faults_(faults) {}

    void observe(TraceObserver observer) {
        const std::lock_guard lock(mutex_);
        trace_.observe(std::move(observer));
    }

    // Sets a variable, as the PLC's own program does.
    void setValue(const std::string& name, Variant value);
    // The variable's value; nothing when the PLC holds no such variable.
    std::optional<Variant> value(const std::string& name) const;

    Variant ReadValue(const std::string& name) override;
    Int16 WriteValue(const std::string& name, const Variant& value) override;

  private:
    mutable std::mutex mutex_;
    FaultPlan& faults_;
    Trace trace_;
    std::map<std::string, Variant, std::less<>> variables_;
};

}  // namespace mervane::sim
