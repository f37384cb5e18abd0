#include "control/Orvi.h"
#include "log/ErrorReport.h"
#include "log/LogFile.h"

namespace mervane {

void Orvi::SchrittStart() {
    auto& s = InterfaceState;
    ReportingTrap trap(s.ObjectName + ".SchrittStart", s.Report);
    const std::string& name = trap.procedureName();
    trap([&] { SchreibeLog(name, "S", Int16(0), s); });
    trap([&] { services_.site.CommandReset().SetEnabled(true); });
    MachineWritten.StatusCode = Int16(-1);
}

// Builds the connection to the server: the three objects, the start of the connection and the
// registration of every block's server variable. The first failure makes the attempt count as
// failed and skips everything after it; nothing is reported. Waiting messages run after every
// step, so a reset or a termination may end the attempt half-way; the attempt then leaves the
// state as that left it.
void Orvi::SchrittNeueVerbindung() {
    auto& s = InterfaceState;
    const unsigned interruptionsBefore = interruptions_;
    s.Connected = true;
    const auto letMessagesRun = [&] { services_.site.DoEvents(); };
    Trap local([&](const Failure&) {
        s.Connected = false;
        Trap::silent()(letMessagesRun);
    });

    local([&] { s.ServerObject = services_.server.CreateServerObject(); });
    local(letMessagesRun);
    if (s.Connected) {
        local([&] { s.CommObject = services_.server.CreateConnection(); });
        local(letMessagesRun);
        if (s.Connected) {
            local([&] { objectOf(s.CommObject).Start(); });
            local(letMessagesRun);
        }
    }
    if (s.Connected) {
        local([&] {
            Varu_ObjDataAccess = services_.server.CreateDataAccess(
                [this](const std::string& strVarName) { Varu_ObjDataAccess_Notify(strVarName); },
                services_.executor);
        });
        local(letMessagesRun);
        if (s.Connected) {
            local([&] { objectOf(Varu_ObjDataAccess).Connect(); });
            local(letMessagesRun);
            for (long long i = 1; i <= s.EntryCount.value(); ++i) {
                if (s.Connected) {
                    local([&] { objectOf(Varu_ObjDataAccess).AddNotify(DataBlocks(i).PathToPlc); });
                    local(letMessagesRun);
                }
            }
        }
    }
    if (interruptions_ == interruptionsBefore) {
        s.State = Int16(s.Connected ? 1 : 3);
    }
}

}  // namespace mervane
