#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/Failure.h"
#include "ports/ServerPorts.h"

namespace mervane::modbus::test {

// The failure of `call`; fails the test when it succeeds.
template <typename Call>
Failure failureOf(Call call) {
    try {
        call();
    } catch (const Failure& failure) {
        return failure;
    }
    ADD_FAILURE() << "the call succeeded";
    return Failure(0, "");
}

// Reads `name` until it succeeds or `bound` passes; whether it succeeded.
inline bool readsWithin(PlcVariableAccess& plc, const std::string& name,
                        std::chrono::milliseconds bound) {
    const auto until = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < until) {
        try {
            plc.ReadValue(name);
            return true;
        } catch (const Failure&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    return false;
}

}  // namespace mervane::modbus::test
