#include "apps/orvi-gateway/ControlGroup.h"

#include <memory>
#include <utility>

namespace mervane::gateway {

ControlGroup::ControlGroup(std::string name, std::vector<GroupMember> members,
                           const GroupEnvironment& environment)
    : name_(std::move(name)), members_(std::move(members)), environment_(environment) {}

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
                                     environment_.displays};
    std::vector<Member> controls;
    controls.reserve(members_.size());
    for (const GroupMember& member : members_) {
        controls.push_back(Member{std::make_unique<headless::HeadlessControl>(host, member.machine),
                                  std::nullopt});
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
        loop_.addTicker(TickPeriod, members_[i].offset, [this, &member = controls[i], &statistics] {
            if (member.control->timerEnabled()) {
                const auto now = std::chrono::steady_clock::now();
                if (member.lastPass) {
                    const PassStatistics::Duration interval = now - *member.lastPass;
                    statistics.pass(&interval);
                } else {
                    statistics.pass(nullptr);
                }
                member.lastPass = now;
                member.control->tick();
                member.countBlocks(statistics);
            }
            beat();
        });
    }
    loop_.run();

    std::vector<std::string> notStopped;
    for (Member& member : controls) {
        // A control that was never started has written nothing to its PLC.
        if (member.control->control().initDone() && !member.control->terminate()) {
            notStopped.push_back(member.control->display().station);
        }
        member.countBlocks(statistics);
    }
    controls.clear();
    const std::lock_guard lock(mutex_);
    notStopped_ = std::move(notStopped);
}

}  // namespace mervane::gateway
