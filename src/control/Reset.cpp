#include "control/Orvi.h"
#include "exchange/Exchange.h"
#include "log/ErrorReport.h"
#include "log/LogFile.h"

namespace mervane {

// The operator's reset: drops the connection, clears the exchange state and restarts the step
// machine at its start delay with a pass at once.
void Orvi::CommandReset_Click() {
    auto& s = InterfaceState;
    ReportingTrap trap(s.ObjectName + ".CommandReset_Click", s.Report);
    ++interruptions_;
    trap([&] { services_.site.CommandReset().SetEnabled(false); });
    trap([&] { services_.site.timer().SetEnabled(false); });
    s.State = Int16(0);
    s.ErrorStatusValue = Int16(0);
    MachineWritten.StatusCode = Int16(-1);
    s.Step = Int16(10);
    s.StepTicks = Int16(0);
    s.SendAllPending = false;
    ClearPendingTransfers(DataBlocks);
    trap([&] { services_.site.CommandLogFile().SetBackColor(colour::Grey); });
    trap([&] { SchreibeLog("Reset", "S", Int16(0), s); });
    if (s.Connected) {
        releaseServerObjects();
    }
    s.Connected = false;
    trap([&] { Timer_Timer(); });
}

}  // namespace mervane
