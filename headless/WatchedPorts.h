#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ports/ServerPorts.h"

namespace mervane::headless {

// The PLC variables as one control uses them: every call goes to the process's PLC access;
// on the way it notes the state code last written and the blocks written to the PLC.
class WatchedPlc final : public PlcVariableAccess {
  public:
    // `stateVariable` and `blockVariable`: the machine's `zustand` and `datazs` variables.
    WatchedPlc(PlcVariableAccess& plc, std::string stateVariable, std::string blockVariable)
        : plc_(plc),
          stateVariable_(std::move(stateVariable)),
          blockVariable_(std::move(blockVariable)) {}

    Variant ReadValue(const std::string& name) override { return plc_.ReadValue(name); }
    Int16 WriteValue(const std::string& name, const Variant& value) override;

    // The state code last written successfully; -1 before the first.
    int stateWritten() const { return stateWritten_.load(std::memory_order_relaxed); }
    std::uint64_t blocksToPlc() const { return blocksToPlc_.load(std::memory_order_relaxed); }

  private:
    PlcVariableAccess& plc_;
    std::string stateVariable_;
    std::string blockVariable_;
    std::atomic<int> stateWritten_{-1};
    std::atomic<std::uint64_t> blocksToPlc_{0};
};

// The communication server as one control uses it: every call goes to the process's server;
// on the way it counts the blocks written to the server variable `fromPlcPath`, and it lets at
// most one `Notify` per variable reach the control between two of its passes: a later one waits
// for the end of the next pass (the control reads the newest value then, so no change is lost),
// so that a flood of messages on one topic costs its station one transfer per pass.
class WatchedServer final : public CommunicationServer {
  public:
    WatchedServer(CommunicationServer& server, std::string fromPlcPath)
        : server_(server), fromPlcPath_(std::move(fromPlcPath)) {}

    std::shared_ptr<ServerObject> CreateServerObject() override {
        return server_.CreateServerObject();
    }
    std::shared_ptr<ServerConnection> CreateConnection() override {
        return server_.CreateConnection();
    }
    std::shared_ptr<DataAccess> CreateDataAccess(NotifyHandler onNotify,
                                                 Executor& controlThread) override;

    std::uint64_t blocksFromPlc() const { return blocksFromPlc_.load(std::memory_order_relaxed); }

    // Called on the control's thread after each pass: the notifications held back since the
    // last pass are posted to run now.
    void passEnded();

  private:
    friend class WatchedDataAccess;
    struct NotifyGate;

    CommunicationServer& server_;
    std::string fromPlcPath_;
    // The gates of the data-access objects made so far; a released one has expired.
    std::vector<std::weak_ptr<NotifyGate>> gates_;
    std::atomic<std::uint64_t> blocksFromPlc_{0};
};

}  // namespace mervane::headless
