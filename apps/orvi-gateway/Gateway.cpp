#include "apps/orvi-gateway/Gateway.h"

#include <unistd.h>
#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "apps/orvi-gateway/MachineGroups.h"
#include "base/Failure.h"
#include "base/IsoTime.h"
#include "headless/HeadlessErrorComponent.h"
#include "hosting/reports/ReportLine.h"
#include "hosting/texts/PlantTexts.h"
#include "log/ErrorReport.h"
#include "plant/PlantError.h"

namespace mervane::gateway {
namespace {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

// The texts file that ships with the program: beside it, or in the shared data of its prefix.
std::optional<std::string> shippedTexts() {
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    if (error) {
        return std::nullopt;
    }
    for (const fs::path& candidate :
         {program.parent_path() / "texts.tsv",
          program.parent_path().parent_path() / "share/mervane/texts.tsv"}) {
        if (fs::is_regular_file(candidate, error)) {
            return candidate.string();
        }
    }
    return std::nullopt;
}

// The plant's text database: the program's `--texts`, else the plant's `texts`, else the one
// that ships with the program, with every machine's title in it.
textdb::TextDatabase textsOf(const GatewayOptions& options, const plant::Plant& plant) {
    std::optional<std::string> file = options.textsFile ? options.textsFile : plant.texts;
    if (!file) {
        file = shippedTexts();
    }
    if (!file) {
        throw StartRefused(
            "no texts file: the plant names none, none ships beside the program; "
            "give --texts FILE");
    }
    try {
        return hosting::plantTexts(*file, plant, "plant");
    } catch (const Failure& refused) {
        throw StartRefused(refused.description());
    }
}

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
    fs::create_directories(folder, error);
    if (error) {
        throw StartRefused("cannot make the state folder " + folder + ": " + error.message());
    }
    const fs::path settings = fs::path(folder) / "Mervane.ini";
    if (fs::exists(settings, error)) {
        return;
    }
    std::ofstream file(settings);
    file << DefaultSettings;
    file.close();
    if (!file) {
        throw StartRefused("cannot write the settings file " + settings.string());
    }
}

std::vector<GroupMember> membersOf(const MachineGroup& group, const plant::Plant& plant,
                                   std::size_t& placed) {
    std::vector<GroupMember> members;
    const auto total = static_cast<long long>(plant.machines.size());
    for (const std::size_t index : group.machines) {
        const plant::Machine& machine = plant.machines[index];
        // The ticks of all controls of the process spread evenly across the second.
        const auto offset = std::chrono::milliseconds(static_cast<long long>(placed++) *
                                                      ControlGroup::TickPeriod.count() / total);
        members.push_back(GroupMember{
            headless::MachineStart{machine.number, machine.currentMachine, machine.designation},
            offset});
    }
    return members;
}

}  // namespace

Gateway::Gateway(const GatewayOptions& options, std::ostream& out, std::ostream& err)
    : options_(options), out_(out), err_(err), printer_(out) {
    try {
        plant_ = plant::loadPlant(options.plantFile);
    } catch (const plant::PlantError& refused) {
        throw StartRefused(refused.what());
    }
    if (plant_.machines.empty()) {
        throw StartRefused(options.plantFile + ": machines: the plant has no machine");
    }
    for (const std::string& warning : plant_.warnings) {
        err_ << "orvi-gateway: " << warning << std::endl;
    }
    if (plant_.plc) {
        for (const auto& [name, endpoint] : plant_.plc->endpoints) {
            stopLimit_ =
                std::max(stopLimit_, StopLimit + std::chrono::milliseconds(endpoint.timeoutMs));
        }
    }
    language_ =
        std::make_unique<headless::PlantLanguage>(textsOf(options, plant_), plant_.language);
    prepareStateDir(options.stateDir);
    if (options.statsFile) {
        stats_.open(*options.statsFile, std::ios::app);
        if (!stats_) {
            throw StartRefused("cannot write the statistics file " + *options.statsFile);
        }
    }
    try {
        transports_ = std::make_unique<hosting::PlantTransports>(plant_, reportSessionProblem,
                                                                 hosting::ControlThreads::Own);
    } catch (const hosting::UnsupportedTransport& refused) {
        throw StartRefused(refused.what());
    }
    if (hosting::SimulatedPlant* simulated = transports_->simulatedPlant()) {
        simulatedPlant_ = std::make_unique<PlantRunner>(*simulated);
    }

    if (plant_.http) {
        std::vector<std::pair<std::string, std::string>> stations;
        for (const plant::Machine& machine : plant_.machines) {
            stations.emplace_back(machine.stationId, machine.title(plant_.language));
        }
        board_ = std::make_unique<console::StationBoard>(stations);
    }
    std::vector<hosting::ErrorSink> sinks{[&err](const hosting::ErrorRecord& record) {
        err << hosting::reportLine(record) + "\n" << std::flush;
    }};
    if (board_) {
        sinks.push_back([this](const hosting::ErrorRecord& record) { board_->report(record); });
    }
    if (hosting::ErrorSink published = transports_->reportsTopic()) {
        sinks.push_back(std::move(published));
    }
    reports_ = std::make_unique<hosting::FoldingSink>(hosting::everySink(std::move(sinks)));
    hosting::StationObserver displays = [this](const hosting::StationView& view) {
        if (!options_.quiet) {
            printer_.changed(view);
        }
        transports_->show(view);
        if (board_) {
            board_->show(view);
        }
    };
    environment_ = std::make_unique<GroupEnvironment>(GroupEnvironment{
        *language_, transports_->server(), transports_->plc(), clock_, quietViewer_,
        options.stateDir, std::move(displays), statistics_, &commands_});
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
    for (const MachineGroup& group : groupMachines(plant_, options.threads)) {
        groups_.push_back(std::make_unique<ControlGroup>(
            group.name, membersOf(group, plant_, placed), *environment_));
    }
    startCommands();
}

// The operator's commands: on the plant's Command topics with MQTT, and through the console
// when the plant has one.
void Gateway::startCommands() {
    if (mqtt::MqttSession* session = transports_->session()) {
        std::vector<std::string> stations;
        for (const plant::Machine& machine : plant_.machines) {
            stations.push_back(machine.stationId);
        }
        commandTopics_ = std::make_unique<mqtt::CommandTopics>(
            *session, stations,
            [this](const std::string& station, const std::string& body, bool retained) {
                commands_.submit(
                    station, body, retained, [this, station](const hosting::CommandResult& result) {
                        commandTopics_->publishResult(station, hosting::resultPayload(result));
                    });
            });
    }
    if (board_) {
        try {
            console_ = std::make_unique<console::Console>(
                *plant_.http,
                console::ConsoleSources{*board_, passes_, commands_, [this] { return health(); }});
        } catch (const console::ConsoleRefused& refused) {
            throw StartRefused(options_.plantFile + ": " + refused.what());
        }
    }
}

console::HealthReport Gateway::health() const {
    console::HealthReport report;
    const auto before = SteadyClock::now() - HealthPassAge;
    for (const auto& group : groups_) {
        report.count += group->countStalled(before, report.stations, console::Console::HealthNames);
    }
    return report;
}

// The groups end first, while the transports and reports they use still exist.
Gateway::~Gateway() {
    groups_.clear();
    simulatedPlant_.reset();
    transports_.reset();
    ErrorReporting::process().install({});
}

bool Gateway::allGroups(bool (ControlGroup::*condition)() const) const {
    for (const auto& group : groups_) {
        if (!((*group).*condition)()) {
            return false;
        }
    }
    return true;
}

int Gateway::run(const SignalWait& waitForSignal) {
    headless::installHeadlessErrorComponent(*reports_);
    err_ << "orvi-gateway: " << plant_.machines.size() << " machines on " << groups_.size()
         << " threads of controls; settings and logs in " << options_.stateDir << std::endl;
    if (console_) {
        err_ << "orvi-gateway: console on " << console_->address() << std::endl;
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
        if (waitForSignal(std::chrono::milliseconds(50)) || SteadyClock::now() >= end) {
            return stop(waitForSignal);
        }
        keepWatchdog();
    }
    if (simulatedPlant_) {
        simulatedPlant_->start();
    }
    notifier_.ready();

    int status = 0;
    while (true) {
        const auto left = std::max(end - SteadyClock::now(), SteadyClock::duration{});
        if (waitForSignal(std::min(std::chrono::milliseconds(1000),
                                   std::chrono::ceil<std::chrono::milliseconds>(left)))) {
            break;
        }
        const auto now = SteadyClock::now();
        reports_->flushDue();
        keepWatchdog();
        if (stats_.is_open() && now - statsSince_ >= StatsPeriod) {
            writeStats(now);
        }
        if (now >= end) {
            break;
        }
        // A thread of controls ends only when asked to, or when it failed: then its controls no
        // longer run, and the gateway stops with a failure so that a service manager restarts it.
        if (std::any_of(groups_.begin(), groups_.end(),
                        [](const auto& group) { return group->finished(); })) {
            status = 1;
            break;
        }
    }
    const int stopStatus = stop(waitForSignal);
    return std::max(status, stopStatus);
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
        if (!group->finished() && now - group->heartbeat() > *interval / 2) {
            return;
        }
    }
    notifier_.watchdog();
}

void Gateway::writeStats(SteadyClock::time_point now) {
    for (const auto& group : groups_) {
        group->countOverdue(statistics_, now);
    }
    const PassSummary summary = statistics_.take();
    const nlohmann::json line = {
        {"time", isoTime(std::chrono::system_clock::now())},
        {"seconds", std::chrono::duration<double>(now - statsSince_).count()},
        {"controls", plant_.machines.size()},
        {"passes", summary.passes},
        {"passInterval",
         {{"p50", summary.intervalP50},
          {"p99", summary.intervalP99},
          {"max", summary.intervalMax}}},
        {"blocks", {{"toPlc", summary.blocksToPlc}, {"fromPlc", summary.blocksFromPlc}}}};
    stats_ << line.dump() << std::endl;
    statsSince_ = now;
}

int Gateway::stop(const SignalWait& waitForSignal) {
    notifier_.stopping();
    if (console_) {
        console_->stop();
    }
    const auto limit = SteadyClock::now() + stopLimit_;
    for (const auto& group : groups_) {
        group->stop();
    }
    while (!allGroups(&ControlGroup::finished)) {
        if (const auto signal = waitForSignal(std::chrono::milliseconds(20))) {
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
        group->join();
        if (const auto failure = group->failure()) {
            err_ << "orvi-gateway: the controls of " << group->name() << " failed: " << *failure
                 << std::endl;
            status = 1;
        }
        for (std::string& station : group->stationsNotStopped()) {
            notStopped.push_back(std::move(station));
        }
        stopped += group->size();
    }
    // The reports still held go out while the transports can still publish them.
    reports_->flushAll();
    if (simulatedPlant_) {
        simulatedPlant_->stop();
    }
    transports_->stop();
    if (stats_.is_open()) {
        writeStats(SteadyClock::now());
    }
    if (notStopped.empty()) {
        err_ << "orvi-gateway: " << stopped << " controls terminated, state 0 written to each PLC"
             << std::endl;
    } else {
        err_ << "orvi-gateway: " << stopped << " controls terminated; state 0 not written for";
        for (const std::string& station : notStopped) {
            err_ << ' ' << station;
        }
        err_ << std::endl;
    }
    return status;
}

// The controls' threads may still be inside a port call, so nothing is torn down: what is held
// is written out and the process ends.
void Gateway::abandon(const std::string& why) {
    reports_->flushAll();
    err_ << "orvi-gateway: " << why << "; ending at once" << std::endl;
    out_.flush();
    if (stats_.is_open()) {
        stats_.flush();
    }
    _exit(1);
}

}  // namespace mervane::gateway
