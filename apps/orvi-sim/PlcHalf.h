#pragma once

#include <poll.h>

#include <chrono>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "apps/orvi-sim/Counts.h"
#include "apps/orvi-sim/ModbusServer.h"
#include "apps/orvi-sim/PlcProgram.h"
#include "plant/Plant.h"

namespace mervane::simplant {

// A command that names no endpoint or machine of the plant.
class CommandError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The PLC half of the simulated plant: a Modbus TCP server for every host and port of the
// plant's endpoints (the units on it told apart), holding the tag table's registers, and a PLC
// program per machine. It runs in the program's poll loop, as one descriptor there: an event
// poller over all of its sockets.
class PlcHalf {
  public:
    // `plant` must use a Modbus PLC with its tag table read; fails with a runtime_error when a
    // server cannot listen.
    PlcHalf(const plant::Plant& plant, std::chrono::milliseconds produceEvery, Counts& counts);

    const std::vector<std::string>& warnings() const { return warnings_; }

    void addPollDescriptors(std::vector<pollfd>& descriptors) const;
    void handle(const std::vector<pollfd>& descriptors, SteadyTime now);
    // Runs what is due and gives the next time something will be.
    SteadyTime runTimers(SteadyTime now);

    void setLink(const std::string& endpoint, bool up);
    void setStall(const std::string& endpoint, std::chrono::milliseconds delay);
    void setProgramRunning(int number, bool running);

    // The PLC program of the machine with station identifier `stationId`; null when it does
    // not run.
    PlcProgram* program(const std::string& stationId) const;

  private:
    using Device = std::pair<std::string, int>;
    ModbusServer& serverOf(const std::string& endpoint);
    void addProgram(const plant::Machine& machine, std::chrono::milliseconds produceEvery,
                    Counts& counts);

    const plant::Plant& plant_;
    EventPoller poller_;
    std::map<Device, std::unique_ptr<ModbusServer>> servers_;
    std::vector<std::unique_ptr<PlcProgram>> programs_;
    // When the programs are to be looked at again: their earliest offer, 50 ms ahead at most.
    SteadyTime nextOffer_;
    std::map<std::string, PlcProgram*> programOfStation_;
    // The programs whose datazs lies on a server's unit.
    std::map<std::pair<ModbusServer*, int>, std::vector<PlcProgram*>> takers_;
    std::vector<std::string> warnings_;
};

}  // namespace mervane::simplant
