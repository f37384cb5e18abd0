#pragma once

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <vector>

#include "apps/orvi-gateway/ControlGroup.h"
#include "apps/orvi-gateway/DisplayPrinter.h"
#include "apps/orvi-gateway/GatewayOptions.h"
#include "apps/orvi-gateway/GatewayPlant.h"
#include "apps/orvi-gateway/PassStatistics.h"
#include "apps/orvi-gateway/PlantRunner.h"
#include "apps/orvi-gateway/ReloadPlan.h"
#include "apps/orvi-gateway/StartRefused.h"
#include "apps/orvi-gateway/SystemdNotifier.h"
#include "backends/modbus/ModbusPlc.h"
#include "backends/mqtt/CommandTopics.h"
#include "console/Console.h"
#include "fibers/Workers.h"
#include "headless/JournalStream.h"
#include "headless/NoLogViewer.h"
#include "headless/PlantLanguage.h"
#include "hosting/commands/CommandDesk.h"
#include "hosting/commands/QuietLogViewer.h"
#include "hosting/reports/FoldingSink.h"
#include "hosting/transports/PlantTransports.h"

namespace mervane::gateway {

// Waits up to the given time for a signal (stop or reload); the signal's number, or nothing.
using SignalWait = std::function<std::optional<int>(std::chrono::milliseconds)>;

// Which of the gateway's output streams systemd's journal reads: their lines then start with
// their priority.
struct JournalOutputs {
    bool out = false;
    bool err = false;
};

// The gateway: the plant's controls on their threads, their transports, reports, station
// lines, statistics and the service manager's notifications.
class Gateway {
  public:
    // How long the controls have to terminate after a stop, before the program gives up, besides
    // the largest response time-out of the plant's PLC endpoints (a dead PLC costs one time-out
    // per connection, after which its calls fail at once).
    static constexpr std::chrono::milliseconds StopLimit{4500};
    static constexpr std::chrono::seconds StatsPeriod{60};
    // The console's health check fails for a control that has not begun a pass for this long.
    static constexpr std::chrono::seconds HealthPassAge{5};

    // Reads and checks everything the run needs; fails with a StartRefused.
    Gateway(const GatewayOptions& options, std::ostream& out, std::ostream& err,
            JournalOutputs journal = {});
    ~Gateway();

    // Runs until the run's time is over or a stop signal (SIGINT, SIGTERM) comes; the exit
    // status. SIGHUP reads the plant file again and applies it (see `reload`). A second stop
    // signal while the controls terminate, or a termination that does not end in time, ends
    // the process at once with status 1.
    int run(const SignalWait& waitForSignal);

  private:
    // The texts and PLC access of a plant file read again, and the plant's connections.
    struct Edition {
        std::unique_ptr<headless::PlantLanguage> language;
        std::unique_ptr<modbus::ModbusPlc> plc;
        std::shared_ptr<const MemberPlant> plant;
    };

    bool allGroups(bool (ControlGroup::*condition)() const) const;
    // Waits for the signals while the controls run; false once the run is to end.
    bool keepRunning(const SignalWait& waitForSignal, std::chrono::steady_clock::time_point end,
                     int& status);
    // Reads the plant file and tag table again and applies the difference: unchanged machines
    // go on untouched, removed ones are terminated, changed ones terminated and started again,
    // new ones started. A file that is refused, or that cannot be applied, changes nothing and
    // is reported. Stops waiting when a stop signal comes, which the run then follows.
    void reload(const SignalWait& waitForSignal);
    void apply(const GatewayPlant& next, const ReloadPlan& plan, const SignalWait& waitForSignal);
    std::vector<std::string> removeStations(const std::vector<std::string>& stations,
                                            const SignalWait& waitForSignal);
    void startStations(const GatewayPlant& next, const std::vector<std::string>& stations,
                       const SignalWait& waitForSignal);
    // Waits until `ready` holds, taking the signals that come meanwhile; false when a stop
    // signal came.
    bool waitFor(const std::function<bool()>& ready, const SignalWait& waitForSignal);
    void takeSignal(int signal);
    void keepWatchdog();
    void startCommands();
    void showCommandsAndBoard(const ReloadPlan& plan);
    console::HealthReport health() const;
    void writeStats(std::chrono::steady_clock::time_point now);
    void extendStopLimit(const plant::Plant& plant);
    int stop(const SignalWait& waitForSignal);
    [[noreturn]] void abandon(const std::string& why);

    const GatewayOptions& options_;
    headless::LineStream out_;
    headless::LineStream err_;
    GatewayPlant running_;
    std::unique_ptr<headless::PlantLanguage> language_;
    // Before the transports and the controls, which hand commands and figures to them.
    hosting::CommandDesk commands_;
    std::unique_ptr<console::StationBoard> board_;
    console::PassHistogram passes_;
    // The threads the controls and connections run on as fibers; they go after both.
    std::unique_ptr<fibers::Workers> workers_;
    std::unique_ptr<hosting::PlantTransports> transports_;
    std::unique_ptr<mqtt::CommandTopics> commandTopics_;
    std::unique_ptr<PlantRunner> simulatedPlant_;
    std::ofstream stats_;
    std::unique_ptr<hosting::FoldingSink> reports_;
    DisplayPrinter printer_;
    PassStatistics statistics_;
    SystemdNotifier notifier_;
    SystemClock clock_;
    headless::NoLogViewer viewer_;
    hosting::QuietLogViewer quietViewer_{viewer_};
    std::unique_ptr<GroupEnvironment> environment_;
    // The editions of the plant file read again, while a control started from them runs.
    std::vector<Edition> editions_;
    std::vector<std::unique_ptr<ControlGroup>> groups_;
    // Held while the groups change, for the console's health check on its own threads.
    mutable std::mutex groupsMutex_;
    std::unique_ptr<console::Console> console_;
    std::chrono::steady_clock::time_point statsSince_;
    std::chrono::milliseconds stopLimit_ = StopLimit;
    bool stopAsked_ = false;
    bool reloadAsked_ = false;
};

}  // namespace mervane::gateway
