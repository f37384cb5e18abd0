#include "apps/orvi-gateway/ControlGroup.h"

#include <memory>
#include <utility>

#include "control/StationNames.h"

namespace mervane::gateway {

ControlGroup::ControlGroup(std::string name, std::vector<GroupMember> members,
                           const GroupEnvironment& environment)
    : name_(std::move(name)),
      members_(std::move(members)),
      environment_(environment),
      lastPasses_(members_.size()) {
    for (const GroupMember& member : members_) {
        stations_.push_back(
            stationId(member.machine.designation, std::to_string(member.machine.number)));
    }
}

ControlGroup::~ControlGroup() {
    stop();
    join();
}

void ControlGroup::start() {
    thread_ = std::thread([this] { run(); });
}

void ControlGroup::join() {
    if (thread_.joinable()) {
        thread_.join();
    }
}

void ControlGroup::countOverdue(PassStatistics& statistics,
                                std::chrono::steady_clock::time_point now) const {
    for (const auto& lastPass : lastPasses_) {
        const auto since = now - lastPass.load();
        if (lastPass.load() != std::chrono::steady_clock::time_point{} && since > TickPeriod) {
            statistics.overdue(since);
        }
    }
}

std::size_t ControlGroup::countStalled(std::chrono::steady_clock::time_point before,
                                       std::vector<std::string>& stalled, std::size_t most) const {
    std::size_t count = 0;
    for (std::size_t i = 0; i < lastPasses_.size(); ++i) {
        const auto lastPass = lastPasses_[i].load();
        if (lastPass != std::chrono::steady_clock::time_point{} && lastPass < before) {
            ++count;
            if (stalled.size() < most) {
                stalled.push_back(stations_[i]);
            }
        }
    }
    return count;
}

// A command runs on the control's thread as one of its calls, with its clicks raised as the
// control's calls too.
void ControlGroup::acceptCommands(headless::HeadlessControl& control, const std::string& station) {
    if (environment_.commands == nullptr) {
        return;
    }
    environment_.commands->add(
        station, [&control](std::function<void(hosting::CommandControl&)> task) {
            control.executor().post([&control, task = std::move(task)] {
                hosting::CommandControl target{
                    control.control(), control.site(),
                    [&control](void (Orvi::*handler)()) { control.raise(handler); }};
                task(target);
            });
        });
}

std::vector<std::string> ControlGroup::stationsNotStopped() const {
    const std::lock_guard lock(mutex_);
    return notStopped_;
}

std::optional<std::string> ControlGroup::failure() const {
    const std::lock_guard lock(mutex_);
    return failure_;
}

void ControlGroup::run() {
    try {
        runControls();
    } catch (const std::exception& exception) {
        const std::lock_guard lock(mutex_);
        failure_ = exception.what();
    } catch (...) {
        const std::lock_guard lock(mutex_);
        failure_ = "an unknown exception";
    }
    started_.store(true);
    finished_.store(true);
}

void ControlGroup::runControls() {
    struct Member {
        std::unique_ptr<headless::HeadlessControl> control;
        std::optional<std::chrono::steady_clock::time_point> lastPass;
        std::uint64_t toPlc = 0;
        std::uint64_t fromPlc = 0;

        // Hands the blocks moved since the last call to the statistics.
        void countBlocks(PassStatistics& statistics) {
            const std::uint64_t to = control->blocksToPlc();
            const std::uint64_t from = control->blocksFromPlc();
            statistics.blocks(to - std::exchange(toPlc, to), from - std::exchange(fromPlc, from));
        }
    };
    const headless::ControlHost host{environment_.language,
                                     environment_.server,
                                     environment_.plc,
                                     environment_.clock,
                                     environment_.viewer,
                                     loop_.executor(),
                                     [this] { loop_.runPendingTasks(); },
                                     environment_.libraryFolder,
                                     environment_.displays,
                                     environment_.operators};
    std::vector<Member> controls;
    controls.reserve(members_.size());
    for (const GroupMember& member : members_) {
        controls.push_back(Member{std::make_unique<headless::HeadlessControl>(host, member.machine),
                                  std::nullopt});
    }
    // The controls take commands until they are terminated (or the thread fails).
    struct Registration {
        ControlGroup& group;
        ~Registration() {
            if (group.environment_.commands != nullptr) {
                for (const std::string& station : group.stations_) {
                    group.environment_.commands->remove(station);
                }
            }
        }
    };
    std::optional<Registration> registration;
    registration.emplace(*this);
    for (std::size_t i = 0; i < controls.size(); ++i) {
        acceptCommands(*controls[i].control, stations_[i]);
    }
    for (Member& member : controls) {
        if (loop_.stopping()) {
            break;
        }
        member.control->init();
        beat();
    }
    started_.store(true);

    PassStatistics& statistics = environment_.statistics;
    for (std::size_t i = 0; i < controls.size(); ++i) {
        loop_.addTicker(TickPeriod, members_[i].offset,
                        [this, &member = controls[i], &lastPass = lastPasses_[i], &statistics] {
                            if (!member.control->timerEnabled()) {
                                lastPass.store({});
                            } else {
                                const auto now = std::chrono::steady_clock::now();
                                if (member.lastPass) {
                                    const PassStatistics::Duration interval =
                                        now - *member.lastPass;
                                    statistics.pass(&interval);
                                    if (environment_.passIntervals) {
                                        environment_.passIntervals(interval);
                                    }
                                } else {
                                    statistics.pass(nullptr);
                                }
                                member.lastPass = now;
                                lastPass.store(now);
                                member.control->tick();
                                member.countBlocks(statistics);
                            }
                            beat();
                        });
    }
    loop_.run();
    registration.reset();

    std::vector<std::string> notStopped;
    for (std::size_t i = 0; i < controls.size(); ++i) {
        Member& member = controls[i];
        // A control that was never started wrote no state 0 to its PLC either.
        if (!member.control->control().initDone()) {
            const headless::MachineStart& machine = members_[i].machine;
            notStopped.push_back(stationId(machine.designation, std::to_string(machine.number)));
        } else if (!member.control->terminate()) {
            notStopped.push_back(member.control->display().station);
        }
        member.countBlocks(statistics);
    }
    controls.clear();
    const std::lock_guard lock(mutex_);
    notStopped_ = std::move(notStopped);
}

}  // namespace mervane::gateway
