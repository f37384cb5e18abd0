/*
 * Turns the two ways a request can fail into a LinkFault, a number to tell the failure by and a
 * text to show. exceptionFault covers a device that answered with a Modbus exception, systemFault
 * a send or receive that failed with an errno.
 */
#include "backends/modbus/RequestFaults.h"

#include <cerrno>
#include <system_error>

#include <modbus.h>

#include "backends/modbus/ModbusErrors.h"

namespace mervane::modbus {

std::string exceptionText(int code) {
    switch (code) {
        case MODBUS_EXCEPTION_ILLEGAL_FUNCTION:
            return "illegal function";
        case MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS:
            return "illegal data address";
        case MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE:
            return "illegal data value";
        case MODBUS_EXCEPTION_SLAVE_OR_SERVER_FAILURE:
            return "device failure";
        case MODBUS_EXCEPTION_ACKNOWLEDGE:
            return "acknowledged, still processing";
        case MODBUS_EXCEPTION_SLAVE_OR_SERVER_BUSY:
            return "device busy";
        case MODBUS_EXCEPTION_NEGATIVE_ACKNOWLEDGE:
            return "negative acknowledge";
        case MODBUS_EXCEPTION_MEMORY_PARITY:
            return "memory parity error";
        case MODBUS_EXCEPTION_GATEWAY_PATH:
            return "gateway path unavailable";
        case MODBUS_EXCEPTION_GATEWAY_TARGET:
            return "gateway target device failed to respond";
        default:
            // The number is not lost for a code without a text here, because exceptionFault puts
            // it in front: "Modbus exception 2 (illegal data address)" has the same shape.
            return "unknown exception";
    }
}

LinkFault exceptionFault(int code) {
    return {error::ExceptionReply,
            "Modbus exception " + std::to_string(code) + " (" + exceptionText(code) + ")"};
}

LinkFault systemFault(int errorNumber, int timeoutMs) {
    // Only ETIMEDOUT counts as a time-out; every other errno is reported as a lost connection with
    // the system's message for it.
    if (errorNumber == ETIMEDOUT) {
        return {error::TimedOut, "time-out after " + std::to_string(timeoutMs) + " ms"};
    }
    return {error::ConnectionLost,
            "connection lost: " + std::error_code(errorNumber, std::system_category()).message()};
}

}  // namespace mervane::modbus
