#pragma once

#include "apps/orvi-gateway/PlantRunner.h"
#include "apps/orvi-gateway/Transports.h"
#include "backends/sim/SimBackend.h"

namespace mervane::gateway {

// The built-in simulation: the simulated server and PLC, delivering change notifications
// through the controls' executors, and the simulated plant's programs on a thread of their own.
class SimulatedTransports final : public Transports {
  public:
    explicit SimulatedTransports(const plant::Plant& plant, hosting::SimulatedTiming timing = {});

    CommunicationServer& server() override { return backend_.server; }
    PlcVariableAccess& plc() override { return backend_.plc; }
    void start() override { runner_.start(); }
    void stop() override { runner_.stop(); }

    sim::SimBackend& backend() { return backend_; }

  private:
    sim::SimBackend backend_;
    hosting::SimulatedPlant plant_;
    PlantRunner runner_{plant_};
};

}  // namespace mervane::gateway
