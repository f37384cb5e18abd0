// The simulated backend under the port conformance suite: its server with queued delivery, as a
// backend with threads of its own delivers, and its PLC.
#include "PlcConformance.h"
#include "ServerConformance.h"
#include "backends/sim/SimBackend.h"

namespace mervane::ports_test {
namespace {

// server() hands out the port under test, while the other methods act on the same simulator from
// the upstream side. The simulator is a member, so the reference is good only as long as this
// adapter lives.
class SimServerBackend final : public ServerBackend {
  public:
    // From here on a change only queues its notification, and the handler runs when the executor's
    // queue is run, not inside publish().
    SimServerBackend() { sim.server.setQueuedDelivery(true); }

    CommunicationServer& server() override { return sim.server; }
    void publish(const std::string& name, const Variant& value) override {
        sim.server.change(name, value);
    }
    void setStationStatus(const std::string& station, std::int32_t status) override {
        sim.server.setErrorStatus(station, status);
    }
    std::optional<Variant> upstreamValue(const std::string& name) override {
        return sim.server.value(name);
    }

  private:
    sim::SimBackend sim;
};

// setPlcValue and plcValue reach the stored variables directly, without going through ReadValue or
// WriteValue.
class SimPlcBackend final : public PlcBackend {
  public:
    PlcVariableAccess& plc() override { return sim.plc; }
    void setPlcValue(const std::string& name, const Variant& value) override {
        sim.plc.setValue(name, value);
    }
    std::optional<Variant> plcValue(const std::string& name) override {
        return sim.plc.value(name);
    }

  private:
    sim::SimBackend sim;
};

// The factory builds a new backend at each call, so no variables or registrations pass from one to
// the next.
INSTANTIATE_TEST_SUITE_P(Sim, ServerConformance,
                         ::testing::Values(ServerBackendFactory{
                             "Sim", [] { return std::make_unique<SimServerBackend>(); }}),
                         FactoryName());
INSTANTIATE_TEST_SUITE_P(Sim, PlcConformance,
                         ::testing::Values(PlcBackendFactory{
                             "Sim", [] { return std::make_unique<SimPlcBackend>(); }}),
                         FactoryName());

}  // namespace
}  // namespace mervane::ports_test
