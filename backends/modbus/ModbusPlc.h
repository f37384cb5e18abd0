#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "backends/modbus/ModbusLink.h"
#include "backends/modbus/RegisterCodec.h"
#include "base/FixedTextMap.h"
#include "plant/Plant.h"
#include "ports/ServerPorts.h"

namespace mervane::modbus {

// The connections of a process's Modbus PLCs, one per host and port, shared by the PLCs made
// with the same pool (a plant read again while the program runs reaches the devices it had over
// the connections it has); a connection closes when the last PLC that holds it goes.
class ModbusLinks {
  public:
    // The connection to `host`:`port`, made (connecting at once) when no PLC holds one.
    std::shared_ptr<ModbusLink> link(const std::string& host, int port, int connectTimeoutMs);

  private:
    std::mutex mutex_;
    std::map<std::pair<std::string, int>, std::weak_ptr<ModbusLink>> links_;
};

// The PLC variables of a plant's tag table over Modbus TCP holding registers, for every control
// of the process. It opens one link per host and port at once (endpoints on the same ones share
// it, told apart by their unit); every call is bounded by the endpoint's time-out for each
// request it makes, and fails at once while the link is down.
//
//     const plant::Plant plant = plant::loadPlant(file);      // fails with a PlantError: exit 2
//     std::unique_ptr<ModbusPlc> modbus = ModbusPlc::forPlant(plant);
//     PlcVariableAccess& plc = modbus ? *modbus : builtInSimulation;
class ModbusPlc final : public PlcVariableAccess {
  public:
    // The PLC of `plant` when it names a Modbus one (connecting at once), else null: the host
    // then keeps its built-in simulation.
    static std::unique_ptr<ModbusPlc> forPlant(const plant::Plant& plant);

    // `plc` must be a Modbus section with its tag table read.
    explicit ModbusPlc(const plant::PlcSection& plc);
    // The same over the connections of `links`.
    ModbusPlc(const plant::PlcSection& plc, ModbusLinks& links);
    ~ModbusPlc() override;

    Variant ReadValue(const std::string& name) override;
    // Writes the value in requests of at most maxWrite registers, the one holding element 0
    // last; gives 0.
    Int16 WriteValue(const std::string& name, const Variant& value) override;

    // Whether every link that holds one of `stationId`'s variables is up right now; false for a
    // station with no variable in the tag table (no link of this port can reach its PLC). Reads
    // only the links' states: safe from any thread, never waits for a request.
    bool peerReachable(const std::string& stationId) const override;
    // Whether every link holds a working connection right now.
    bool allLinksUp() const;
    const std::vector<plant::Tag>& tags() const { return tags_; }

  private:
    struct Variable {
        const plant::Tag* tag;
        const plant::Endpoint* endpoint;
        ModbusLink* link;
        // The requests that read the whole variable, worked out once.
        std::vector<RegisterRun> readRuns;
    };

    ModbusPlc(const plant::PlcSection& plc, ModbusLinks* shared);

    const Variable& variable(const std::string& name) const;
    // "<name> on <endpoint> (<host>:<port>): "
    static std::string where(const Variable& variable);
    // Reads all of `variable`'s registers into `registers`, which has room for them.
    void readRegisters(const Variable& variable, std::span<std::uint16_t> registers) const;
    void readRun(const Variable& variable, const RegisterRun& run, std::uint16_t* registers) const;

    std::vector<plant::Tag> tags_;
    std::map<std::string, plant::Endpoint> endpoints_;
    std::string tagsFile_;
    std::vector<std::shared_ptr<ModbusLink>> links_;
    FixedTextMap<Variable> variables_;
    // The links that hold each station's variables, each once.
    FixedTextMap<std::vector<const ModbusLink*>> stationLinks_;
};

}  // namespace mervane::modbus
