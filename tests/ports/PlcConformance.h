#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "PortConformance.h"

namespace mervane::ports_test {

// The behaviour that every PLC backend shares; instantiated by each backend's tests as
// `ServerConformance` is.
class PlcConformance : public ::testing::TestWithParam<PlcBackendFactory> {
  protected:
    PlcConformance() : backend(GetParam().make()) {}

    PlcVariableAccess& plc() { return backend->plc(); }

    std::unique_ptr<PlcBackend> backend;
};

}  // namespace mervane::ports_test
