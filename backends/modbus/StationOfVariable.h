#pragma once

#include <optional>
#include <string>

namespace mervane::modbus {

// The station identifier ("Alpha_Orvi_1") of a machine's PLC variable, as the control builds
// both from the machine's designation and number ("Ch1.Alpha_T_orvi<.mAlpha_orvi_datazs1>");
// nothing for a name that is no machine's variable.
std::optional<std::string> stationOfVariable(const std::string& name);

}  // namespace mervane::modbus
