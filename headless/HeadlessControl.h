#pragma once

#include <memory>
#include <optional>
#include <string>

#include "control/Orvi.h"
#include "headless/HeadlessSite.h"
#include "headless/WatchedPorts.h"
#include "hosting/commands/OperatorView.h"
#include "hosting/station/StationView.h"

namespace mervane::headless {

// The machine a control is started for: the arguments of its `Init`.
struct MachineStart {
    int number = 0;
    int currentMachine = 0;
    std::string designation;
};

// What a control without a screen is plugged into. Everything must outlive the control.
struct ControlHost {
    const PlantLanguage& language;
    CommunicationServer& server;
    PlcVariableAccess& plc;
    const Clock& clock;
    LogViewer& viewer;
    // The queue of the control's thread, and how the control lets the waiting tasks run.
    Executor& executor;
    std::function<void()> doEvents;
    // Where the settings file and the log files lie.
    std::string libraryFolder;
    // Told of every change of the station's view; optional.
    hosting::StationObserver displays = {};
    // Told of every change of the station's buttons; optional.
    hosting::OperatorObserver operators = {};
};

// One control on a thread of its own host: the control `Orvi` on a headless site, started for
// one machine. Every member is called on the control's thread, the one it was made on. After
// each of its calls it tells the observer when the station's view changed (its links included,
// so that a link that goes down shows within a tick).
class HeadlessControl {
  public:
    HeadlessControl(ControlHost host, MachineStart machine);
    ~HeadlessControl();
    HeadlessControl(const HeadlessControl&) = delete;
    HeadlessControl& operator=(const HeadlessControl&) = delete;

    // Starts the control; a number outside 16 bits is reported like any failure of `Init`.
    void init();
    // One tick of the control's timer: a pass, when the control has its timer on.
    void tick();
    // Terminates the control (state 0 to the PLC) and shows the stopped view. True when the
    // state 0 was written.
    bool terminate();
    // Raises one of the children's events (a button's click) as one of the control's calls.
    void raise(void (Orvi::*handler)());

    bool timerEnabled() { return site_.timer().Enabled(); }
    const hosting::StationView& display() const { return published_; }
    const Orvi& control() const { return *orvi_; }
    HeadlessSite& site() { return site_; }
    // Runs each task posted to it on the control's thread as one of the control's calls.
    Executor& executor();
    std::uint64_t blocksToPlc() const { return plc_.blocksToPlc(); }
    std::uint64_t blocksFromPlc() const { return server_.blocksFromPlc(); }

    // The station of the control whose call runs on this thread; nothing outside a control's
    // call and before its `Init`.
    static std::optional<std::string> reportingStation();

  private:
    class Call;
    class ControlExecutor;

    hosting::StationView currentDisplay();
    // Brings `view` up to the control's display now; true when anything changed.
    bool refreshDisplay(hosting::StationView& view);
    void publishChanges();

    ControlHost host_;
    MachineStart machine_;
    HeadlessSite site_;
    WatchedPlc plc_;
    WatchedServer server_;
    std::unique_ptr<ControlExecutor> executor_;
    std::unique_ptr<Orvi> orvi_;
    hosting::StationView published_;
    hosting::OperatorView publishedButtons_;
    int runningCalls_ = 0;
};

}  // namespace mervane::headless
