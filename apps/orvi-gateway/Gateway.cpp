/*
 * Builds the gateway from its options and runs it to its end. The constructor reads the plant and
 * makes the workers, transports, error sinks and control groups; run() starts the groups and then
 * loops over signals, reloads, the watchdog and the statistics until a signal, the time limit or a
 * failed group leads to stop(). A reload removes and starts stations inside the running groups
 * where it can, and replaces running_ only afterwards. The main thread alone changes the groups,
 * but the console reads them from its own threads, so a reload's changes to the list take
 * groupsMutex_.
 */
#include "apps/orvi-gateway/Gateway.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "apps/orvi-gateway/MachineGroups.h"
#include "base/ErrorNumbers.h"
#include "base/Failure.h"
#include "base/IsoTime.h"
#include "headless/HeadlessErrorComponent.h"
#include "hosting/reports/ReportLine.h"
#include "log/ErrorReport.h"

namespace mervane::gateway {
namespace {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

// The session's problems come on its connecting thread, which belongs to no control: they are
// reported without a station.
void reportSessionProblem(const Failure& problem) {
    ErrorReporting::process().report(problem.number(), problem.description(), problem.source(),
                                     "orvi-gateway.MqttSession", ReportOrigin{});
}

// The settings for a gateway that runs unattended: a failed connection is tried again after 5
// seconds (the library's default waits 300), so that stations heal soon after an outage.
constexpr const char* DefaultSettings =
    "; Settings of the Orvi controls of orvi-gateway; written at its first start.\n"
    "[General]\n"
    "; Folder of the log files; empty: this folder.\n"
    "LogfilePath=\n"
    "LogfileSize=100\n"
    "LogfileLevel=0\n"
    "TimerNewConnection=5\n"
    "TimerTestConnection=5\n"
    "TimerTimeOut=3\n";

void prepareStateDir(const std::string& folder) {
    std::error_code error;
    // A folder that exists already is no error here, so later starts pass.
    fs::create_directories(folder, error);
    if (error) {
        throw StartRefused("cannot make the state folder " + folder + ": " + error.message());
    }
    const fs::path settings = fs::path(folder) / "Mervane.ini";
    if (fs::exists(settings, error)) {
        // A settings file the controls cannot read would leave them on the library's defaults
        // without a word.
        if (!fs::is_regular_file(settings, error) || ::access(settings.c_str(), R_OK) != 0) {
            throw StartRefused("the settings file " + settings.string() + " cannot be read: " +
                               (fs::is_directory(settings, error) ? std::string("it is a folder")
                                                                  : std::strerror(errno)));
        }
        // An existing file is left as it is, so settings changed by hand survive a restart.
        return;
    }
    // Streams need not set errno. Cleared first, it cannot name the cause of some earlier failure;
    // if it is still 0 after a failed write, EIO stands in.
    errno = 0;
    std::ofstream file(settings);
    file << DefaultSettings;
    // The text may sit in the stream's buffer until now, so a full disk can show only at the
    // close; the check has to follow it.
    file.close();
    if (!file) {
        // Taken before the removal below, which may change errno.
        const int cause = errno != 0 ? errno : EIO;
        std::error_code ignored;
        fs::remove(settings, ignored);  // no half-written settings for the next start
        throw StartRefused("cannot write the settings file " + settings.string() + ": " +
                           std::strerror(cause));
    }
}

// `placed` counts on over all groups of one start, so the caller passes the same counter to each
// call; a new one for each group would put every group's first control at offset 0. With four
// machines the offsets are 0, 250, 500 and 750 ms.
std::vector<GroupMember> membersOf(const MachineGroup& group, const plant::Plant& plant,
                                   std::size_t& placed,
                                   const std::shared_ptr<const MemberPlant>& from = {}) {
    std::vector<GroupMember> members;
    // Used as a divisor only inside the loop, where a group's index shows that the plant has at
    // least one machine.
    const auto total = static_cast<long long>(plant.machines.size());
    for (const std::size_t index : group.machines) {
        const plant::Machine& machine = plant.machines[index];
        // The ticks of all controls of the process spread evenly across the second.
        const auto offset = std::chrono::milliseconds(static_cast<long long>(placed++) *
                                                      ControlGroup::TickPeriod.count() / total);
        members.push_back(GroupMember{
            headless::MachineStart{machine.number, machine.currentMachine, machine.designation},
            offset, from});
    }
    return members;
}

// Every station of `stations` that `group` holds.
std::vector<std::string> heldBy(const ControlGroup& group,
                                const std::vector<std::string>& stations) {
    std::vector<std::string> held;
    for (std::string& station : group.stations()) {
        if (std::find(stations.begin(), stations.end(), station) != stations.end()) {
            // stations() returned a copy that lives as long as the loop, so its strings can be
            // moved out.
            held.push_back(std::move(station));
        }
    }
    return held;
}

// The stations of the console's board with their titles, in the plant's order.
std::vector<std::pair<std::string, std::string>> boardStations(const plant::Plant& plant) {
    std::vector<std::pair<std::string, std::string>> stations;
    for (const plant::Machine& machine : plant.machines) {
        stations.emplace_back(machine.stationId, machine.title(plant.language));
    }
    return stations;
}

// The threads that run the controls as fibers: those asked for, else one per 2000 machines and
// at most the cores. Two thousand controls, their connections and the MQTT session's network job
// take a fraction of a core; every further thread sleeps and wakes on its own share of the same
// replies, which costs more than the work it takes over.
std::size_t workerThreads(const GatewayOptions& options, std::size_t machines) {
    // A number asked for is taken as it is, even above the number of cores.
    if (options.threads) {
        return static_cast<std::size_t>(*options.threads);
    }
    constexpr std::size_t MachinesPerThread = 2000;
    // hardware_concurrency() may return 0 when the number is unknown; clamp needs an upper bound
    // of at least 1.
    const std::size_t cores = std::max(1U, std::thread::hardware_concurrency());
    // Rounded up and then bounded: 4500 machines give 3 threads, or 2 on two cores, and no
    // machines at all still give 1.
    return std::clamp<std::size_t>((machines + MachinesPerThread - 1) / MachinesPerThread, 1,
                                   cores);
}

std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) {
        // The blank goes before each word, so the text can follow a count directly and an empty
        // list adds nothing: "2 removed M1 M2", but "0 removed".
        text += " " + word;
    }
    return text;
}

}  // namespace

// The plant is read while the members are initialised, so a file refused there leaves the state
// folder untouched. Nothing ticks yet when the constructor ends: the groups are made here and
// started by run().
Gateway::Gateway(const GatewayOptions& options, std::ostream& out, std::ostream& err,
                 JournalOutputs journal)
    : options_(options),
      out_(out, journal.out),
      err_(err, journal.err),
      running_(readGatewayPlant(options)),
      printer_(out_) {
    const plant::Plant& plant = running_.plant;
    for (const std::string& warning : plant.warnings) {
        err_.write(headless::Priority::Warning, "orvi-gateway: " + warning);
    }
    extendStopLimit(plant);
    language_ = std::make_unique<headless::PlantLanguage>(running_.texts, plant.language);
    prepareStateDir(options.stateDir);
    if (options.statsFile) {
        // Opened for appending, so the lines of earlier runs stay.
        stats_.open(*options.statsFile, std::ios::app);
        if (!stats_) {
            throw StartRefused("cannot write the statistics file " + *options.statsFile);
        }
    }
    const std::size_t threads = workerThreads(options, plant.machines.size());
    workers_ = std::make_unique<fibers::Workers>(threads);
    // startStations() groups with the same number of threads and then looks for the running groups
    // by name.
    const std::vector<MachineGroup> machineGroups = groupMachines(plant, static_cast<int>(threads));
    try {
        transports_ = std::make_unique<hosting::PlantTransports>(plant, reportSessionProblem,
                                                                 hosting::ControlThreads::Own);
    } catch (const hosting::UnsupportedTransport& refused) {
        throw StartRefused(refused.what());
    }
    if (hosting::SimulatedPlant* simulated = transports_->simulatedPlant()) {
        simulatedPlant_ = std::make_unique<PlantRunner>(*simulated);
    }

    if (plant.http) {
        board_ = std::make_unique<console::StationBoard>(boardStations(plant));
    }
    // Each error record goes to the error output, and also to the console's board and the reports
    // topic where the plant has them.
    std::vector<hosting::ErrorSink> sinks{[this](const hosting::ErrorRecord& record) {
        err_.write(headless::Priority::Error, hosting::reportLine(record));
    }};
    if (board_) {
        sinks.push_back([this](const hosting::ErrorRecord& record) { board_->report(record); });
    }
    // An empty function means that there is no topic to publish on.
    if (hosting::ErrorSink published = transports_->reportsTopic()) {
        sinks.push_back(std::move(published));
    }
    // This sink can hold reports back, so the waiting loops have to call flushDue(), and stop()
    // and abandon() call flushAll().
    reports_ = std::make_unique<hosting::FoldingSink>(hosting::everySink(std::move(sinks)));
    hosting::StationObserver displays = [this](const hosting::StationView& view) {
        // Quiet silences the printed lines only; the transports and the board still get the view.
        if (!options_.quiet) {
            printer_.changed(view);
        }
        transports_->show(view);
        if (board_) {
            board_->show(view);
        }
    };
    // Held through a pointer so that its address stays fixed: each group keeps a reference to it,
    // including groups a reload adds.
    environment_ = std::make_unique<GroupEnvironment>(GroupEnvironment{
        *language_, transports_->server(), transports_->plc(), clock_, quietViewer_,
        options.stateDir, std::move(displays), statistics_, &commands_});
    // Filled in before any group starts, because the groups' jobs read these without a lock.
    // Without a console they stay empty, and a group asks before it calls passIntervals.
    if (board_) {
        environment_->operators = [this](const std::string& station,
                                         const hosting::OperatorView& buttons) {
            board_->showButtons(station, buttons);
        };
        environment_->passIntervals = [this](PassStatistics::Duration interval) {
            passes_.count(interval);
        };
    }
    std::size_t placed = 0;
    for (const MachineGroup& group : machineGroups) {
        groups_.push_back(std::make_unique<ControlGroup>(
            group.name, membersOf(group, plant, placed), *environment_));
    }
    startCommands();
}

// The operator's commands: on the plant's Command topics with MQTT, and through the console
// when the plant has one.
void Gateway::startCommands() {
    const plant::Plant& plant = running_.plant;
    if (mqtt::MqttSession* session = transports_->session()) {
        std::vector<std::string> stations;
        for (const plant::Machine& machine : plant.machines) {
            stations.push_back(machine.stationId);
        }
        commandTopics_ = std::make_unique<mqtt::CommandTopics>(
            *session, stations,
            [this](const std::string& station, const std::string& body, bool retained) {
                // `station` is copied into the callback, as the result can come after this handler
                // has returned.
                commands_.submit(
                    station, body, retained, [this, station](const hosting::CommandResult& result) {
                        commandTopics_->publishResult(station, hosting::resultPayload(result));
                    });
            });
    }
    if (board_) {
        try {
            console_ = std::make_unique<console::Console>(
                *plant.http,
                console::ConsoleSources{*board_, passes_, commands_, [this] { return health(); }});
        } catch (const console::ConsoleRefused& refused) {
            // The console's settings come from the plant file, so the refusal names that file.
            throw StartRefused(options_.plantFile + ": " + refused.what());
        }
    }
}

// The stations a reload started take commands on their topics and show on the console's board.
void Gateway::showCommandsAndBoard(const ReloadPlan& plan) {
    // reload() has already replaced running_, so this is the new plant.
    const plant::Plant& plant = running_.plant;
    if (commandTopics_) {
        // A changed station keeps its id and is listened to already; only the added ones are new
        // to the topics.
        for (const std::string& station : plan.added) {
            commandTopics_->listen(station);
        }
    }
    if (board_) {
        board_->setStations(boardStations(plant));
    }
}

console::HealthReport Gateway::health() const {
    console::HealthReport report;
    const auto before = SteadyClock::now() - HealthPassAge;
    // The console asks on its own threads, while a reload may add or end groups.
    const std::lock_guard lock(groupsMutex_);
    for (const auto& group : groups_) {
        // The names share one limit over all groups, while the count takes in every stalled
        // control.
        report.count += group->countStalled(before, report.stations, console::Console::HealthNames);
    }
    return report;
}

// The groups end first, while the transports, reports and editions they use still exist.
Gateway::~Gateway() {
    // Destroying a group stops its loop and waits for its job, so no control runs after this line.
    groups_.clear();
    // Only after the groups: controls started by a reload use the texts and PLC the editions own.
    editions_.clear();
    simulatedPlant_.reset();
    transports_.reset();
    // The process's error reporting outlives the gateway. It is emptied here, while the sink run()
    // handed over still exists.
    ErrorReporting::process().install({});
}

// The member pointer lets one loop serve both started() and finished(). Without any groups the
// answer is true, so nobody waits for nothing.
bool Gateway::allGroups(bool (ControlGroup::*condition)() const) const {
    for (const auto& group : groups_) {
        if (!((*group).*condition)()) {
            return false;
        }
    }
    return true;
}

void Gateway::extendStopLimit(const plant::Plant& plant) {
    if (plant.plc) {
        for (const auto& [name, endpoint] : plant.plc->endpoints) {
            // The limit only grows, since controls of an earlier plant may still be waiting on
            // their slower endpoint. With timeouts of 3000 and 8000 ms it becomes StopLimit plus
            // 8000 ms.
            stopLimit_ =
                std::max(stopLimit_, StopLimit + std::chrono::milliseconds(endpoint.timeoutMs));
        }
    }
}

// Only notes what was asked and leaves the work to the loops, so a signal that comes in the middle
// of a reload is neither lost nor run inside it. Any signal other than SIGHUP asks for a stop.
void Gateway::takeSignal(int signal) {
    if (signal == SIGHUP) {
        reloadAsked_ = true;
    } else {
        stopAsked_ = true;
    }
}

int Gateway::run(const SignalWait& waitForSignal) {
    // Comes before the groups start, so that an error of the first control already reaches the
    // sinks.
    headless::installHeadlessErrorComponent(*reports_);
    err_.write(headless::Priority::Info,
               "orvi-gateway: " + std::to_string(running_.plant.machines.size()) + " machines in " +
                   std::to_string(groups_.size()) + " groups of controls on " +
                   std::to_string(workers_->size()) + " threads; settings and logs in " +
                   options_.stateDir);
    if (console_) {
        err_.write(headless::Priority::Info, "orvi-gateway: console on " + console_->address());
    }
    const auto begun = SteadyClock::now();
    statsSince_ = begun;
    // Without --seconds the run has no end of its own.
    const SteadyClock::time_point end = options_.seconds
                                            ? begun + std::chrono::seconds(*options_.seconds)
                                            : SteadyClock::time_point::max();
    for (const auto& group : groups_) {
        group->start();
    }
    while (!allGroups(&ControlGroup::started)) {
        if (const auto signal = waitForSignal(std::chrono::milliseconds(50))) {
            takeSignal(*signal);
        }
        // A stop or the time limit also holds while the controls are still starting.
        if (stopAsked_ || SteadyClock::now() >= end) {
            return stop(waitForSignal);
        }
        // Starting many controls can outlast the watchdog's interval, so this loop has to serve it
        // as well.
        keepWatchdog();
    }
    if (simulatedPlant_) {
        simulatedPlant_->start();
    }
    // Told only once all groups have started. A group that failed counts as started too, and the
    // first round of the loop below finds it finished.
    notifier_.ready();

    int status = 0;
    while (keepRunning(waitForSignal, end, status)) {
    }
    const int stopStatus = stop(waitForSignal);
    // Either failure counts: a group that ended by itself gives 1 even when the stop that follows
    // goes well.
    return std::max(status, stopStatus);
}

// One round of the main loop; false ends it. `status` is changed only when a group has ended by
// itself.
bool Gateway::keepRunning(const SignalWait& waitForSignal, SteadyClock::time_point end,
                          int& status) {
    // A reload asked for while another ran (or while the controls started) runs now.
    if (reloadAsked_ && !stopAsked_) {
        reloadAsked_ = false;
        reload(waitForSignal);
    }
    // A stop may have come while the reload above waited.
    if (stopAsked_) {
        return false;
    }
    // A passed end gives zero, not a negative wait.
    const auto left = std::max(end - SteadyClock::now(), SteadyClock::duration{});
    // Rounds come at least once a second, which the held reports, the watchdog and the statistics
    // depend on. The rest is rounded up: with 0.4 ms left the wait is 1 ms, where rounding down
    // would spin on waits of 0 until the end.
    if (const auto signal = waitForSignal(std::min(
            std::chrono::milliseconds(1000), std::chrono::ceil<std::chrono::milliseconds>(left)))) {
        takeSignal(*signal);
    }
    const auto now = SteadyClock::now();
    reports_->flushDue();
    keepWatchdog();
    if (stats_.is_open() && now - statsSince_ >= StatsPeriod) {
        writeStats(now);
    }
    if (stopAsked_ || now >= end) {
        return false;
    }
    // A thread of controls ends only when asked to, or when it failed: then its controls no
    // longer run, and the gateway stops with a failure so that a service manager restarts it.
    if (std::any_of(groups_.begin(), groups_.end(),
                    [](const auto& group) { return group->finished(); })) {
        status = 1;
        return false;
    }
    return true;
}

// Reading the file, planning and making its PLC come before any station is stopped, so a refusal
// in those steps leaves the running plant and running_ as they were and is only reported.
void Gateway::reload(const SignalWait& waitForSignal) {
    notifier_.reloading();
    try {
        GatewayPlant next = readGatewayPlant(options_);
        const ReloadPlan plan = planReload(running_, next);
        for (const std::string& warning : next.plant.warnings) {
            err_.write(headless::Priority::Warning, "orvi-gateway: " + warning);
        }
        // Works against the old running_, which is replaced only once this has returned.
        apply(next, plan, waitForSignal);
        err_.write(headless::Priority::Info,
                   "orvi-gateway: reloaded " + options_.plantFile + ": " +
                       std::to_string(plan.unchanged.size()) + " unchanged, " +
                       std::to_string(plan.removed.size()) + " removed" + joined(plan.removed) +
                       ", " + std::to_string(plan.changed.size()) + " changed" +
                       joined(plan.changed) + ", " + std::to_string(plan.added.size()) + " added" +
                       joined(plan.added));
        running_ = std::move(next);
        showCommandsAndBoard(plan);
    } catch (const std::runtime_error& refused) {
        // A refused file (StartRefused, ReloadRefused) or one whose PLC cannot be made.
        ErrorReporting::process().report(
            error::InvalidArgument,
            options_.plantFile + " not reloaded: " + refused.what() + "; the running plant goes on",
            "orvi-gateway", "orvi-gateway.Reload", ReportOrigin{});
    }
    // Reached after a refusal as well, since the notifier was told of a reload and has to hear its
    // end.
    notifier_.ready();
}

void Gateway::apply(const GatewayPlant& next, const ReloadPlan& plan,
                    const SignalWait& waitForSignal) {
    // A changed station is in both lists, stopped with its old settings and started with the new
    // ones.
    std::vector<std::string> starting = plan.changed;
    starting.insert(starting.end(), plan.added.begin(), plan.added.end());
    // The texts and PLC of the new file are made before anything is touched, so that a file
    // whose PLC cannot be made changes nothing.
    Edition edition;
    // A reload that only removes stations needs no new texts or PLC.
    if (!starting.empty()) {
        edition.language =
            std::make_unique<headless::PlantLanguage>(next.texts, next.plant.language);
        if (next.plant.usesModbus()) {
            // The new PLC is built on the transports' existing links; a plant without Modbus goes
            // on with the transports' own PLC access.
            edition.plc =
                std::make_unique<modbus::ModbusPlc>(*next.plant.plc, transports_->modbusLinks());
        }
        // The references point at objects held through pointers, so they stay valid when the
        // edition is moved into editions_ below.
        edition.plant = std::make_shared<const MemberPlant>(MemberPlant{
            *edition.language,
            edition.plc ? static_cast<PlcVariableAccess&>(*edition.plc) : transports_->plc()});
    }
    // Done before the new controls start, so that a stop during this reload already allows for
    // their timeouts.
    extendStopLimit(next.plant);

    std::vector<std::string> stopping = plan.removed;
    stopping.insert(stopping.end(), plan.changed.begin(), plan.changed.end());
    // Waits for the old controls to end before new ones start, so that a changed station does not
    // have two controls writing to its PLC.
    const std::vector<std::string> notStopped = removeStations(stopping, waitForSignal);
    if (!notStopped.empty()) {
        err_.write(headless::Priority::Warning,
                   "orvi-gateway: reload: state 0 not written for" + joined(notStopped));
    }
    // The wait above also returns early on a stop; then the new controls are not started at all.
    if (!stopAsked_ && !starting.empty()) {
        // Has to come first, because startStations() takes the plant from editions_.back().
        editions_.push_back(std::move(edition));
        startStations(next, starting, waitForSignal);
    }

    // Threads left without controls end; so do the editions no control uses any more.
    for (auto group = groups_.begin(); group != groups_.end();) {
        // A group that has already finished stays in the list: keepRunning() must still find it
        // there to end the gateway with a failure.
        if ((*group)->size() == 0 && !(*group)->finished()) {
            (*group)->stop();
            (*group)->join();
            // Taken after the join, so that the console's health query does not wait for a job to
            // end.
            const std::lock_guard lock(groupsMutex_);
            group = groups_.erase(group);
        } else {
            ++group;
        }
    }
    // Each control made from an edition holds its plant, so a count of 1 means that only the
    // edition itself is left.
    std::erase_if(editions_, [](const Edition& held) { return held.plant.use_count() == 1; });
}

std::vector<std::string> Gateway::removeStations(const std::vector<std::string>& stations,
                                                 const SignalWait& waitForSignal) {
    std::vector<std::pair<ControlGroup*, std::future<std::vector<std::string>>>> removing;
    for (const auto& group : groups_) {
        std::vector<std::string> held = heldBy(*group, stations);
        if (!held.empty()) {
            // All groups are asked before any is waited for, so they terminate their controls side
            // by side.
            removing.emplace_back(group.get(), group->remove(std::move(held)));
        }
    }
    std::vector<std::string> notStopped;
    // The group is asked as well as the future, because a group that ends first abandons the
    // request.
    waitFor(
        [&removing] {
            return std::all_of(removing.begin(), removing.end(), [](const auto& removal) {
                return removal.first->finished() ||
                       removal.second.wait_for(std::chrono::seconds(0)) ==
                           std::future_status::ready;
            });
        },
        waitForSignal);
    for (auto& [group, removal] : removing) {
        // Asked again because a stop ends the wait early, and get() on an unfinished removal would
        // block.
        if (removal.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
            for (std::string& station : removal.get()) {
                notStopped.push_back(std::move(station));
            }
        }
    }
    return notStopped;
}

void Gateway::startStations(const GatewayPlant& next, const std::vector<std::string>& stations,
                            const SignalWait& waitForSignal) {
    // The machines to start, grouped as at the start, each group on the thread of the same
    // name when there is one.
    plant::Plant starting = next.plant;
    // Only the stations to start stay in this copy, so their offsets are spread among themselves:
    // two stations get 0 and 500 ms, unless one takes over a freed slot with its ticker.
    std::erase_if(starting.machines, [&stations](const plant::Machine& machine) {
        return std::find(stations.begin(), stations.end(), machine.stationId) == stations.end();
    });
    std::vector<std::pair<ControlGroup*, std::future<void>>> adding;
    std::size_t placed = 0;
    for (const MachineGroup& machines :
         groupMachines(starting, static_cast<int>(workers_->size()))) {
        std::vector<GroupMember> members =
            membersOf(machines, starting, placed, editions_.back().plant);
        // A finished group no longer runs its loop, so an addition posted to it would never be
        // done; a new group of the same name is made instead.
        const auto same = std::find_if(groups_.begin(), groups_.end(), [&machines](const auto& g) {
            return g->name() == machines.name && !g->finished();
        });
        if (same != groups_.end()) {
            adding.emplace_back(same->get(), (*same)->add(std::move(members)));
        } else {
            {
                // Held for the change of the list only; the start below needs no lock.
                const std::lock_guard lock(groupsMutex_);
                groups_.push_back(std::make_unique<ControlGroup>(machines.name, std::move(members),
                                                                 *environment_));
            }
            groups_.back()->start();
        }
    }
    // A new group tells through started() that its controls run, a running one through the future
    // of its addition.
    waitFor(
        [this, &adding] {
            return allGroups(&ControlGroup::started) &&
                   std::all_of(adding.begin(), adding.end(), [](const auto& addition) {
                       return addition.first->finished() ||
                              addition.second.wait_for(std::chrono::seconds(0)) ==
                                  std::future_status::ready;
                   });
        },
        waitForSignal);
}

// Polls every 20 ms at most and keeps up the duties of the main loop that cannot wait. False means
// that a stop was asked for and `ready` may not hold; callers have to look at stopAsked_ or at
// their results.
bool Gateway::waitFor(const std::function<bool()>& ready, const SignalWait& waitForSignal) {
    while (!ready()) {
        if (const auto signal = waitForSignal(std::chrono::milliseconds(20))) {
            takeSignal(*signal);
        }
        if (stopAsked_) {
            return false;
        }
        reports_->flushDue();
        keepWatchdog();
    }
    return true;
}

// Tells the service manager the process is alive only while every thread of controls keeps
// ticking: a thread that hangs in one pass longer than half the watchdog's interval lets the
// service manager restart the gateway.
void Gateway::keepWatchdog() {
    const auto interval = notifier_.watchdogInterval();
    if (!interval) {
        return;
    }
    const auto now = SteadyClock::now();
    for (const auto& group : groups_) {
        // With an interval of 10 seconds, one group silent for more than 5 holds the sign of life
        // back. Finished groups no longer beat and are left out, as the main loop deals with them.
        if (!group->finished() && now - group->heartbeat() > *interval / 2) {
            return;
        }
    }
    notifier_.watchdog();
}

void Gateway::writeStats(SteadyClock::time_point now) {
    std::size_t controls = 0;
    for (const auto& group : groups_) {
        // Comes before take(), so that controls overdue right now are part of this line and do not
        // go unnoticed for want of a pass.
        group->countOverdue(statistics_, now);
        controls += group->size();
    }
    const PassSummary summary = statistics_.take();
    const nlohmann::json line = {
        {"time", isoTime(std::chrono::system_clock::now())},
        {"seconds", std::chrono::duration<double>(now - statsSince_).count()},
        {"controls", controls},
        {"passes", summary.passes},
        {"passInterval",
         {{"p50", summary.intervalP50},
          {"p99", summary.intervalP99},
          {"max", summary.intervalMax}}},
        {"blocks", {{"toPlc", summary.blocksToPlc}, {"fromPlc", summary.blocksFromPlc}}}};
    // dump() without an indent gives one line for each record, and endl flushes it, so the file
    // can be followed while the gateway runs.
    stats_ << line.dump() << std::endl;
    statsSince_ = now;
}

int Gateway::stop(const SignalWait& waitForSignal) {
    notifier_.stopping();
    if (console_) {
        // The console goes first, before the groups it asks about begin to end.
        console_->stop();
    }
    const auto limit = SteadyClock::now() + stopLimit_;
    // All are asked before any is waited for, so that they terminate together and one limit covers
    // them all.
    for (const auto& group : groups_) {
        group->stop();
    }
    while (!allGroups(&ControlGroup::finished)) {
        // A reload asked for now has nothing left to reload.
        if (const auto signal = waitForSignal(std::chrono::milliseconds(20));
            signal && *signal != SIGHUP) {
            // Does not return: the process ends there with status 1.
            abandon("a second stop signal came while the controls were terminating");
        }
        if (SteadyClock::now() >= limit) {
            abandon("the controls did not terminate within " + std::to_string(stopLimit_.count()) +
                    " ms");
        }
    }
    int status = 0;
    std::size_t stopped = 0;
    std::vector<std::string> notStopped;
    for (const auto& group : groups_) {
        // The job has finished by now; its failure and its stations are read after the join.
        group->join();
        if (const auto failure = group->failure()) {
            err_.write(headless::Priority::Error,
                       "orvi-gateway: the controls of " + group->name() + " failed: " + *failure);
            status = 1;
        }
        for (std::string& station : group->stationsNotStopped()) {
            notStopped.push_back(std::move(station));
        }
        // A group keeps its size after it ended, so this counts all its controls, those without
        // state 0 included.
        stopped += group->size();
    }
    // The reports still held go out while the transports can still publish them.
    reports_->flushAll();
    if (simulatedPlant_) {
        // Stopped only after the controls, which write their state 0 to it while they terminate.
        simulatedPlant_->stop();
    }
    transports_->stop();
    if (stats_.is_open()) {
        // The last line covers the time since the previous one, usually less than a full period.
        writeStats(SteadyClock::now());
    }
    if (notStopped.empty()) {
        err_.write(headless::Priority::Info, "orvi-gateway: " + std::to_string(stopped) +
                                                 " controls terminated, state 0 written to each "
                                                 "PLC");
    } else {
        err_.write(headless::Priority::Warning,
                   "orvi-gateway: " + std::to_string(stopped) +
                       " controls terminated; state 0 not written for" + joined(notStopped));
    }
    return status;
}

// The controls' threads may still be inside a port call, so nothing is torn down: what is held
// is written out and the process ends.
void Gateway::abandon(const std::string& why) {
    // Written out by hand, since _exit() runs no destructors and flushes no streams.
    reports_->flushAll();
    err_.write(headless::Priority::Error, "orvi-gateway: " + why + "; ending at once");
    if (stats_.is_open()) {
        stats_.flush();
    }
    _exit(1);
}

}  // namespace mervane::gateway
