#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "apps/orvi-gateway/PassStatistics.h"
#include "headless/EventLoop.h"
#include "headless/HeadlessControl.h"
#include "hosting/commands/CommandDesk.h"

namespace mervane::gateway {

// What every control of the gateway is plugged into. Everything must outlive the groups.
struct GroupEnvironment {
    const headless::PlantLanguage& language;
    CommunicationServer& server;
    PlcVariableAccess& plc;
    const Clock& clock;
    LogViewer& viewer;
    std::string libraryFolder;
    hosting::StationObserver displays;
    PassStatistics& statistics;
    // Where the operator's commands reach the controls; none: no commands.
    hosting::CommandDesk* commands = nullptr;
    // Told of every change of a station's buttons; optional.
    hosting::OperatorObserver operators = {};
    // Told of the time between two passes of each control; optional.
    std::function<void(PassStatistics::Duration)> passIntervals = {};
};

// A control of a group and where in the second its ticks come.
struct GroupMember {
    headless::MachineStart machine;
    std::chrono::milliseconds offset{0};
};

// The controls that share one thread and its event loop. The thread makes, starts, ticks,
// terminates and destroys its controls, so that each control lives on it all its life.
class ControlGroup {
  public:
    static constexpr std::chrono::milliseconds TickPeriod{1000};

    ControlGroup(std::string name, std::vector<GroupMember> members,
                 const GroupEnvironment& environment);
    // Stops the thread and waits for it.
    ~ControlGroup();
    ControlGroup(const ControlGroup&) = delete;
    ControlGroup& operator=(const ControlGroup&) = delete;

    void start();
    // Asks the thread to terminate its controls and end; from any thread.
    void stop() { loop_.stop(); }
    void join();

    const std::string& name() const { return name_; }
    std::size_t size() const { return members_.size(); }
    // Every control has been started (or the group ended before).
    bool started() const { return started_.load(); }
    bool finished() const { return finished_.load(); }
    // When the thread last ran a tick or started a control.
    std::chrono::steady_clock::time_point heartbeat() const { return heartbeat_.load(); }

    // Counts in `statistics` every control of the group whose pass is overdue (more than a tick
    // period since its last one) with its time since that pass; from any thread.
    void countOverdue(PassStatistics& statistics, std::chrono::steady_clock::time_point now) const;

    // Adds to `stalled` (up to `most` names) the stations of the group whose controls have begun
    // their last pass before `before` and are still to begin the next; their count. From any
    // thread.
    std::size_t countStalled(std::chrono::steady_clock::time_point before,
                             std::vector<std::string>& stalled, std::size_t most) const;

    // Once finished: the stations that did not get state 0 written, and what ended the thread
    // when a failure did.
    std::vector<std::string> stationsNotStopped() const;
    std::optional<std::string> failure() const;

  private:
    void run();
    void runControls();
    void acceptCommands(headless::HeadlessControl& control, const std::string& station);
    void beat() { heartbeat_.store(std::chrono::steady_clock::now()); }

    std::string name_;
    std::vector<GroupMember> members_;
    std::vector<std::string> stations_;
    const GroupEnvironment& environment_;
    headless::SteadyLoopClock clock_;
    headless::EventLoop loop_{clock_};
    std::thread thread_;
    std::atomic<bool> started_{false};
    std::atomic<bool> finished_{false};
    std::atomic<std::chrono::steady_clock::time_point> heartbeat_{std::chrono::steady_clock::now()};
    // Each control's last pass while its timer runs; the epoch while it has none to make.
    std::vector<std::atomic<std::chrono::steady_clock::time_point>> lastPasses_;
    mutable std::mutex mutex_;
    std::vector<std::string> notStopped_;
    std::optional<std::string> failure_;
};

}  // namespace mervane::gateway
