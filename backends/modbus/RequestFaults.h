#pragma once

#include <string>

#include "backends/modbus/ModbusLink.h"

namespace mervane::modbus {

// The text of a Modbus exception code, of our own: libmodbus's modbus_strerror is not
// thread-safe.
std::string exceptionText(int code);

// The fault of a libmodbus request that failed with `errorNumber` (errno) after waiting at most
// `timeoutMs`.
LinkFault faultOf(int errorNumber, int timeoutMs);

}  // namespace mervane::modbus
