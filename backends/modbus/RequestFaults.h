#pragma once

#include <string>

namespace mervane::modbus {

// Why a request on a link did not succeed: a number of ModbusErrors.h and a cause for the
// description ("time-out after 300 ms").
struct LinkFault {
    int number;
    std::string cause;
};

// The text of a Modbus exception code, of our own: libmodbus's modbus_strerror is not
// thread-safe.
std::string exceptionText(int code);

// The fault of an exception reply with exception code `code`.
LinkFault exceptionFault(int code);

// The fault of a request whose sending or receiving failed with `errorNumber` (errno; ETIMEDOUT
// when no reply came within `timeoutMs`).
LinkFault systemFault(int errorNumber, int timeoutMs);

}  // namespace mervane::modbus
