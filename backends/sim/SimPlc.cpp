/*
 * Answers reads and writes from a map of variables under one mutex, asking the fault plan before
 * touching the map. `setValue` and `value` reach the same map with neither trace nor fault.
 */
#include "backends/sim/SimPlc.h"

#include "backends/sim/ValueNotation.h"

namespace mervane::sim {

void SimPlc::setValue(const std::string& name, Variant value) {
    const std::lock_guard lock(mutex_);
    variables_[name] = std::move(value);
}

std::optional<Variant> SimPlc::value(const std::string& name) const {
    const std::lock_guard lock(mutex_);
    const auto variable = variables_.find(name);
    if (variable == variables_.end()) {
        return std::nullopt;
    }
    return variable->second;
}

Variant SimPlc::ReadValue(const std::string& name) {
    // The trace observer runs while this mutex is held, and the mutex is not recursive, so an
    // observer must not call back into the PLC.
    const std::lock_guard lock(mutex_);
    const auto line = [&] { return "plc read " + name; };
    trace_.failIfArmed(faults_, "plc.read:" + name, line);
    const auto variable = variables_.find(name);
    if (variable == variables_.end()) {
        trace_.fail(line, unknownVariable(name));
    }
    trace_.print(line);
    return variable->second;
}

Int16 SimPlc::WriteValue(const std::string& name, const Variant& value) {
    const std::lock_guard lock(mutex_);
    const auto line = [&] { return "plc write " + name + " " + valueText(value); };
    trace_.failIfArmed(faults_, "plc.write:" + name, line);
    trace_.print(line);
    // Reached only when the plan let the call pass; an injected failure leaves the old value in
    // place.
    variables_[name] = value;
    return Int16(0);
}

}  // namespace mervane::sim
