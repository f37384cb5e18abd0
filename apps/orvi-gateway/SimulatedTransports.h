#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

#include "apps/orvi-gateway/SimulatedPlant.h"
#include "apps/orvi-gateway/Transports.h"
#include "backends/sim/SimBackend.h"

namespace mervane::gateway {

// The built-in simulation: the simulated server and PLC, delivering change notifications
// through the controls' executors, and the simulated plant's programs on a thread of their own.
class SimulatedTransports final : public Transports {
  public:
    explicit SimulatedTransports(const plant::Plant& plant, SimulatedTiming timing = {});
    ~SimulatedTransports() override;

    CommunicationServer& server() override { return backend_.server; }
    PlcVariableAccess& plc() override { return backend_.plc; }
    void start() override;
    void stop() override;

    sim::SimBackend& backend() { return backend_; }

  private:
    void runPlant();

    sim::SimBackend backend_;
    SimulatedPlant plant_;
    std::mutex mutex_;
    std::condition_variable stopped_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace mervane::gateway
