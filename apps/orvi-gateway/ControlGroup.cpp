/*
 * Runs a set of station controls on one job with its own event loop. The job makes and starts the
 * initial controls, gives each a slot with a ticker, runs the loop until it is stopped and then
 * terminates what the slots hold. Additions, removals and commands from other threads arrive as
 * posted tasks, so they run between the ticks. The slots and the count of running calls belong to
 * the job alone; what other threads read is atomic or under mutex_. A control may let waiting
 * tasks run inside its own call, so group changes are put off while that count is above zero.
 */
#include "apps/orvi-gateway/ControlGroup.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "control/StationNames.h"

namespace mervane::gateway {

struct ControlGroup::Member {
    // Declared before the control and so destroyed after it: for a reloaded station `start.plant`
    // keeps alive the plant the control was made with.
    GroupMember start;
    std::unique_ptr<headless::HeadlessControl> control;
    // The index in slots_, lastPasses_ and slotStations_ alike; set by place().
    std::size_t slot = 0;
    // Empty until the first tick, so that the first pass has no interval to count; the group's
    // lastPasses_ holds the start time by then.
    std::optional<std::chrono::steady_clock::time_point> lastPass;
    // The control's totals as last handed to the statistics, not the blocks of one pass.
    std::uint64_t toPlc = 0;
    std::uint64_t fromPlc = 0;

    std::string station() const {
        return stationId(start.machine.designation, std::to_string(start.machine.number));
    }

    // Hands the blocks moved since the last call to the statistics; most passes move none and
    // leave the statistics' lock, which every thread's controls share, alone.
    void countBlocks(PassStatistics& statistics) {
        const std::uint64_t to = control->blocksToPlc();
        const std::uint64_t from = control->blocksFromPlc();
        if (to != toPlc || from != fromPlc) {
            // The control gives running totals and the statistics take differences: with 9
            // remembered and 12 reported, 3 are added and 12 is remembered.
            statistics.blocks(to - std::exchange(toPlc, to), from - std::exchange(fromPlc, from));
        }
    }
};

namespace {

// Counts a call into a control while it runs, so that a group change waits for its end.
class ControlCall {
  public:
    // Pre-increment yields the counter itself, so the reference binds to it and the destructor
    // lowers the same counter. A count rather than a flag, as a command can run inside another
    // control's call.
    explicit ControlCall(int& calls) : calls_(++calls) {}
    ~ControlCall() { --calls_; }
    ControlCall(const ControlCall&) = delete;
    ControlCall& operator=(const ControlCall&) = delete;

  private:
    int& calls_;
};

}  // namespace

// The station names are taken here, so that size() and stations() answer before the job has made a
// control.
ControlGroup::ControlGroup(std::string name, std::vector<GroupMember> members,
                           const GroupEnvironment& environment)
    : name_(std::move(name)), initial_(std::move(members)), environment_(environment) {
    for (const GroupMember& member : initial_) {
        stations_.push_back(
            stationId(member.machine.designation, std::to_string(member.machine.number)));
    }
}

// The job works on this object's members until it ends, so they may go only after the join.
ControlGroup::~ControlGroup() {
    stop();
    join();
}

void ControlGroup::start() {
    job_ = fibers::Job([this] { run(); });
}

void ControlGroup::join() {
    // A group may be destroyed without ever having been started; then there is nothing to wait
    // for.
    if (job_.joinable()) {
        job_.join();
    }
}

std::size_t ControlGroup::size() const {
    const std::lock_guard lock(mutex_);
    return stations_.size();
}

std::vector<std::string> ControlGroup::stations() const {
    const std::lock_guard lock(mutex_);
    return stations_;
}

void ControlGroup::countOverdue(PassStatistics& statistics,
                                std::chrono::steady_clock::time_point now) const {
    const std::lock_guard lock(mutex_);
    for (const auto& lastPass : lastPasses_) {
        const auto since = now - lastPass.load();
        if (lastPass.load() != std::chrono::steady_clock::time_point{} && since > TickPeriod) {
            statistics.overdue(since);
        }
    }
}

std::size_t ControlGroup::countStalled(std::chrono::steady_clock::time_point before,
                                       std::vector<std::string>& stalled, std::size_t most) const {
    const std::lock_guard lock(mutex_);
    std::size_t count = 0;
    for (std::size_t slot = 0; slot < lastPasses_.size(); ++slot) {
        // Read once, so that both tests below see the same time even if the job stores a new one
        // between them.
        const auto lastPass = lastPasses_[slot].load();
        if (lastPass != std::chrono::steady_clock::time_point{} && lastPass < before) {
            ++count;
            // The limit holds for the whole vector, which the caller passes on from group to
            // group, while the count goes on past it: with `most` 5 and 4 names already there,
            // three stalled controls add one name and return 3.
            if (stalled.size() < most) {
                stalled.push_back(slotStations_[slot]);
            }
        }
    }
    return count;
}

// A command runs on the control's thread as one of its calls, with its clicks raised as the
// control's calls too.
void ControlGroup::acceptCommands(Member& member) {
    if (environment_.commands == nullptr) {
        return;
    }
    headless::HeadlessControl& control = *member.control;
    environment_.commands->add(
        member.station(), [this, &control](std::function<void(hosting::CommandControl&)> task) {
            // The command may not touch the control from the desk's side, so it is posted to the
            // control's executor, and counting it as a call keeps a removal from destroying the
            // control under it. The control is captured by reference: refuseCommands() has to come
            // before it is destroyed.
            control.executor().post([this, &control, task = std::move(task)] {
                const ControlCall call(controlCalls_);
                hosting::CommandControl target{
                    control.control(), control.site(),
                    [&control](void (Orvi::*handler)()) { control.raise(handler); }};
                task(target);
            });
        });
}

void ControlGroup::refuseCommands(Member& member) {
    if (environment_.commands != nullptr) {
        environment_.commands->remove(member.station());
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

std::future<void> ControlGroup::add(std::vector<GroupMember> members) {
    // The promise is shared because std::function needs a copyable target and a promise can only
    // be moved.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> started = done->get_future();
    postChange([this, done, members = std::move(members)]() mutable {
        for (GroupMember& member : members) {
            // A stop during the additions leaves the remaining members unmade; the future still
            // becomes ready, so ready alone does not prove that all were started.
            if (loop_.stopping()) {
                break;
            }
            std::unique_ptr<Member> made = make(std::move(member));
            {
                // Counted as a call, so that another change which comes while init() lets tasks
                // run does not start in the middle of this one.
                const ControlCall call(controlCalls_);
                made->control->init();
            }
            place(std::move(made));
            listStations();
            // Starting many controls in one task can take long; a beat after each keeps the job
            // from looking hung.
            beat();
        }
        done->set_value();
    });
    return started;
}

std::future<std::vector<std::string>> ControlGroup::remove(std::vector<std::string> stations) {
    auto done = std::make_shared<std::promise<std::vector<std::string>>>();
    std::future<std::vector<std::string>> removed = done->get_future();
    postChange([this, done, stations = std::move(stations)] {
        std::vector<std::string> notStopped;
        // terminate() counts as a call while the control works, so an addition that comes
        // meanwhile is put off and cannot grow slots_ under this loop.
        for (std::unique_ptr<Member>& member : slots_) {
            if (member &&
                std::find(stations.begin(), stations.end(), member->station()) != stations.end()) {
                // Commands are cut off first, while the control they refer to still exists.
                refuseCommands(*member);
                if (auto station = terminate(*member)) {
                    notStopped.push_back(std::move(*station));
                }
                // Back to the epoch, so that the empty slot no longer counts as overdue or
                // stalled.
                lastPasses_[member->slot].store({});
                {
                    const std::lock_guard lock(mutex_);
                    slotStations_[member->slot].clear();
                }
                // The slot itself stays, empty: the tickers know their controls by index, so
                // erasing it would shift the later ones.
                member.reset();
                listStations();
                beat();
            }
        }
        done->set_value(std::move(notStopped));
    });
    return removed;
}

void ControlGroup::postChange(std::function<void()> change) {
    loop_.executor().post([this, change = std::move(change)]() mutable {
        // A change running now could destroy the very control whose call is still on the stack; it
        // goes back into the queue until no call runs.
        if (controlCalls_ > 0) {
            postChange(std::move(change));
        } else {
            change();
        }
    });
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
    // Set after a failure too, so that nobody waits forever for a start that will not come.
    // finished_ comes after failure_ is stored, so whoever sees it finds the reason.
    started_.store(true);
    finished_.store(true);
}

std::unique_ptr<ControlGroup::Member> ControlGroup::make(GroupMember member) {
    const MemberPlant fromEnvironment{environment_.language, environment_.plc};
    // Both choices are existing objects, so the reference copies nothing; a member without its own
    // plant uses the environment's texts and PLC.
    const MemberPlant& plant = member.plant ? *member.plant : fromEnvironment;
    const headless::ControlHost host{plant.language,
                                     environment_.server,
                                     plant.plc,
                                     environment_.clock,
                                     environment_.viewer,
                                     loop_.executor(),
                                     [this] { loop_.runPendingTasks(); },
                                     environment_.libraryFolder,
                                     environment_.displays,
                                     environment_.operators};
    auto made = std::make_unique<Member>();
    made->control = std::make_unique<headless::HeadlessControl>(host, member.machine);
    // Moved only now, because the control was just made from `member.machine`.
    made->start = std::move(member);
    return made;
}

void ControlGroup::place(std::unique_ptr<Member> member) {
    acceptCommands(*member);
    // A started control waits for its first pass from its start on.
    const std::chrono::steady_clock::time_point started =
        member->control->control().initDone() ? std::chrono::steady_clock::now()
                                              : std::chrono::steady_clock::time_point{};
    // A freed slot still has its ticker, so a control placed there ticks at the old control's
    // offset and its own is not used. With slot 1 of three empty, the next member takes slot 1 and
    // no ticker is added.
    const auto free = std::find(slots_.begin(), slots_.end(), nullptr);
    if (free != slots_.end()) {
        member->slot = static_cast<std::size_t>(free - slots_.begin());
        {
            const std::lock_guard lock(mutex_);
            slotStations_[member->slot] = member->station();
        }
        lastPasses_[member->slot].store(started);
        *free = std::move(member);
        return;
    }
    member->slot = slots_.size();
    // Read before the member is moved into slots_ below.
    const auto offset = member->start.offset;
    {
        const std::lock_guard lock(mutex_);
        lastPasses_.emplace_back(started);
        slotStations_.push_back(member->station());
    }
    slots_.push_back(std::move(member));
    // Added last: a tick uses the slot, its time and its station by index, so all three must
    // exist.
    loop_.addTicker(TickPeriod, offset, [this, slot = slots_.size() - 1] { tick(slot); });
}

void ControlGroup::tick(std::size_t slot) {
    Member* member = slots_[slot].get();
    std::atomic<std::chrono::steady_clock::time_point>& lastPass = lastPasses_[slot];
    // An emptied slot or a control whose timer is off has no pass to make, and the epoch tells the
    // counters so.
    if (member == nullptr || !member->control->timerEnabled()) {
        lastPass.store({});
    } else {
        PassStatistics& statistics = environment_.statistics;
        const auto now = std::chrono::steady_clock::now();
        if (member->lastPass) {
            const PassStatistics::Duration interval = now - *member->lastPass;
            statistics.pass(&interval);
            if (environment_.passIntervals) {
                environment_.passIntervals(interval);
            }
        } else {
            statistics.pass(nullptr);
        }
        member->lastPass = now;
        // Stored as the pass begins, not as it ends, so that the time of a control stuck in its
        // pass keeps ageing and countStalled() finds it.
        lastPass.store(now);
        {
            const ControlCall call(controlCalls_);
            member->control->tick();
        }
        // The member still exists here: a removal that came during the tick was put back for a
        // later turn.
        member->countBlocks(statistics);
    }
    // Comes after the pass, so a pass that hangs lets the heartbeat age; empty slots beat too,
    // which keeps a group without controls alive.
    beat();
}

std::optional<std::string> ControlGroup::terminate(Member& member) {
    std::optional<std::string> notStopped;
    // A control that was never started wrote no state 0 to its PLC either.
    if (!member.control->control().initDone()) {
        notStopped = member.station();
    } else {
        const ControlCall call(controlCalls_);
        if (!member.control->terminate()) {
            notStopped = member.control->display().station;
        }
    }
    // No tick follows, so the blocks moved since the last one are counted here.
    member.countBlocks(environment_.statistics);
    return notStopped;
}

void ControlGroup::listStations() {
    std::vector<std::string> stations;
    for (const auto& member : slots_) {
        if (member) {
            stations.push_back(member->station());
        }
    }
    // The list is built before the lock is taken, as slots_ is the job's own; readers wait only
    // for the move.
    const std::lock_guard lock(mutex_);
    stations_ = std::move(stations);
}

void ControlGroup::runControls() {
    std::vector<std::unique_ptr<Member>> made;
    made.reserve(initial_.size());
    // All are made before the first is started, so a control that cannot be made ends the group
    // before any has run.
    for (GroupMember& member : initial_) {
        made.push_back(make(std::move(member)));
    }
    initial_.clear();
    // Each control takes its slot once started, so that one whose first pass is held back (by
    // the start of the next, say) counts as not passing; after a stop the rest are placed
    // unstarted.
    for (std::unique_ptr<Member>& member : made) {
        if (!loop_.stopping()) {
            const ControlCall call(controlCalls_);
            member->control->init();
            beat();
        }
        // No listStations() is needed here: the constructor already named these stations.
        place(std::move(member));
    }
    started_.store(true);
    // The commands stop reaching the controls however the loop ends, before they go.
    struct Refusal {
        ControlGroup& group;
        ~Refusal() {
            for (std::unique_ptr<Member>& member : group.slots_) {
                if (member) {
                    group.refuseCommands(*member);
                }
            }
        }
    };
    {
        const Refusal refusal{*this};
        loop_.run();
    }

    std::vector<std::string> notStopped;
    for (std::unique_ptr<Member>& member : slots_) {
        if (member) {
            if (auto station = terminate(*member)) {
                notStopped.push_back(std::move(*station));
            }
        }
    }
    // The controls go while still on their job. stations_ is left as it is, so size() tells how
    // many controls the group ended with.
    slots_.clear();
    const std::lock_guard lock(mutex_);
    notStopped_ = std::move(notStopped);
}

}  // namespace mervane::gateway
