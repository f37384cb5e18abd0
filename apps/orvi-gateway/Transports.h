#pragma once

#include <memory>
#include <stdexcept>

#include "headless/ReportFolding.h"
#include "headless/StationDisplay.h"
#include "plant/Plant.h"
#include "ports/ServerPorts.h"

namespace mervane::gateway {

// A transport the plant file names that this gateway cannot run; refused at start (status 2).
class UnsupportedTransport : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The communication server and PLC access that every control of the gateway shares, made
// from the plant's `server` and `plc` sections. Both are safe to use from the controls'
// threads at once; events of their own threads reach a control through its executor.
class Transports {
  public:
    virtual ~Transports() = default;

    virtual CommunicationServer& server() = 0;
    virtual PlcVariableAccess& plc() = 0;
    // Once every control has been started: begins what works beside the controls.
    virtual void start() = 0;
    // Once every control has been terminated: ends it, announcing the clean stop to the peers.
    virtual void stop() = 0;

    // Where the transports take each change of a station's display (a transport that
    // publishes it) and each error report (folded as on standard error); nothing when they
    // take none. Called on the controls' threads.
    virtual headless::DisplayObserver stationDisplays() { return {}; }
    virtual headless::ErrorSink errorReports() { return {}; }
};

// The transports of `plant`; fails with an UnsupportedTransport naming the section. They may
// begin to connect at once (in the background), so the program makes them last, once
// everything else of the start has been checked.
std::unique_ptr<Transports> makeTransports(const plant::Plant& plant);

}  // namespace mervane::gateway
