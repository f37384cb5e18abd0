#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "apps/orvi-gateway/PassStatistics.h"
#include "fibers/Job.h"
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

// The texts and PLC access of a plant file read again while the gateway runs, for the controls
// started from it; each such control holds it as long as it lives.
struct MemberPlant {
    const headless::PlantLanguage& language;
    PlcVariableAccess& plc;
};

// A control of a group and where in the second its ticks come.
struct GroupMember {
    headless::MachineStart machine;
    std::chrono::milliseconds offset{0};
    // The plant a reload read it from; null for the group environment's.
    std::shared_ptr<const MemberPlant> plant = {};
};

// The controls that share one job (a fiber on the process's workers, or a thread of its own) and
// its event loop. The job makes, starts, ticks, terminates and destroys its controls, so that
// each control lives on it, and on one thread, all its life. Controls
// may be added and removed while the group runs; that work, too, runs on the thread, between
// the controls' calls.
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
    // How many controls the group holds now.
    std::size_t size() const;
    // The stations of the group's controls now.
    std::vector<std::string> stations() const;
    // Every control has been started (or the group ended before).
    bool started() const { return started_.load(); }
    bool finished() const { return finished_.load(); }
    // When the thread last ran a tick or started a control.
    std::chrono::steady_clock::time_point heartbeat() const { return heartbeat_.load(); }

    // Makes and starts a control for each of `members`; ready once each has been started. From
    // any thread, once the group runs; when the group ends first, the future is abandoned.
    std::future<void> add(std::vector<GroupMember> members);
    // Terminates (state 0 to the PLC, the stopped view) and removes the group's controls of
    // `stations`; the future gives those that did not get state 0 written. From any thread,
    // once the group runs; when the group ends first (terminating them), it is abandoned.
    std::future<std::vector<std::string>> remove(std::vector<std::string> stations);

    // Counts in `statistics` every control of the group whose pass is overdue (more than a tick
    // period since its last one) with its time since that pass; from any thread.
    void countOverdue(PassStatistics& statistics, std::chrono::steady_clock::time_point now) const;

    // Adds to `stalled` (up to `most` names) the stations of the group whose controls have begun
    // their last pass (or, before their first, were started) before `before` and are still to
    // begin the next; their count. From any thread.
    std::size_t countStalled(std::chrono::steady_clock::time_point before,
                             std::vector<std::string>& stalled, std::size_t most) const;

    // Once finished: the stations that did not get state 0 written, and what ended the thread
    // when a failure did.
    std::vector<std::string> stationsNotStopped() const;
    std::optional<std::string> failure() const;

  private:
    struct Member;

    void run();
    void runControls();
    std::unique_ptr<Member> make(GroupMember member);
    // Gives `member` a free ticker slot, or a new one.
    void place(std::unique_ptr<Member> member);
    void tick(std::size_t slot);
    // Terminates the member; its station when state 0 was not written.
    std::optional<std::string> terminate(Member& member);
    void listStations();
    // Lets the operator's commands reach the member's control, and no longer.
    void acceptCommands(Member& member);
    void refuseCommands(Member& member);
    // Runs `change` on the thread outside every control's call: a task that comes while a
    // control lets waiting tasks run is put back for the next turn.
    void postChange(std::function<void()> change);
    void beat() { heartbeat_.store(std::chrono::steady_clock::now()); }

    std::string name_;
    std::vector<GroupMember> initial_;
    const GroupEnvironment& environment_;
    headless::SteadyLoopClock clock_;
    headless::EventLoop loop_{clock_};
    fibers::Job job_;
    std::atomic<bool> started_{false};
    std::atomic<bool> finished_{false};
    std::atomic<std::chrono::steady_clock::time_point> heartbeat_{std::chrono::steady_clock::now()};
    // The thread's own: one slot per ticker, empty when its control was removed; and how many
    // control calls run now.
    std::vector<std::unique_ptr<Member>> slots_;
    int controlCalls_ = 0;
    mutable std::mutex mutex_;
    // Each slot's last pass while its control's timer runs, its start before its first pass; the
    // epoch while it has none to make.
    // Grows under the mutex; its elements stay where they are.
    std::deque<std::atomic<std::chrono::steady_clock::time_point>> lastPasses_;
    // Each slot's station; empty when its control was removed.
    std::deque<std::string> slotStations_;
    std::vector<std::string> stations_;
    std::vector<std::string> notStopped_;
    std::optional<std::string> failure_;
};

}  // namespace mervane::gateway
