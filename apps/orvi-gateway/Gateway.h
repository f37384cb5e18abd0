#pragma once

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <vector>

#include "apps/orvi-gateway/ControlGroup.h"
#include "apps/orvi-gateway/DisplayPrinter.h"
#include "apps/orvi-gateway/GatewayOptions.h"
#include "apps/orvi-gateway/PassStatistics.h"
#include "apps/orvi-gateway/PlantRunner.h"
#include "apps/orvi-gateway/SystemdNotifier.h"
#include "backends/mqtt/CommandTopics.h"
#include "console/Console.h"
#include "headless/NoLogViewer.h"
#include "headless/PlantLanguage.h"
#include "hosting/commands/CommandDesk.h"
#include "hosting/commands/QuietLogViewer.h"
#include "hosting/reports/FoldingSink.h"
#include "hosting/transports/PlantTransports.h"
#include "plant/Plant.h"

namespace mervane::gateway {

// A start that is refused before anything runs: bad files, a state folder that cannot be
// written. The program prints the message and exits with status 2.
class StartRefused : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Waits up to the given time for a stop signal; the signal's number, or nothing.
using SignalWait = std::function<std::optional<int>(std::chrono::milliseconds)>;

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
    Gateway(const GatewayOptions& options, std::ostream& out, std::ostream& err);
    ~Gateway();

    // Runs until the run's time is over or a stop signal comes; the exit status. A second
    // signal while the controls terminate, or a termination that does not end in time, ends
    // the process at once with status 1.
    int run(const SignalWait& waitForSignal);

  private:
    bool allGroups(bool (ControlGroup::*condition)() const) const;
    void keepWatchdog();
    void writeStats(std::chrono::steady_clock::time_point now);
    int stop(const SignalWait& waitForSignal);
    [[noreturn]] void abandon(const std::string& why);
    void startCommands();
    console::HealthReport health() const;

    const GatewayOptions& options_;
    std::ostream& out_;
    std::ostream& err_;
    plant::Plant plant_;
    std::unique_ptr<headless::PlantLanguage> language_;
    // Before the transports and the controls, which hand commands and figures to them.
    hosting::CommandDesk commands_;
    std::unique_ptr<console::StationBoard> board_;
    console::PassHistogram passes_;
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
    std::vector<std::unique_ptr<ControlGroup>> groups_;
    std::unique_ptr<console::Console> console_;
    std::chrono::steady_clock::time_point statsSince_;
    std::chrono::milliseconds stopLimit_ = StopLimit;
};

}  // namespace mervane::gateway
