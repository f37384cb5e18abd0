#include "control/Orvi.h"
#include "exchange/Exchange.h"

#include "log/ErrorReport.h"

namespace mervane {

Orvi::Orvi(OrviServices services) : services_(std::move(services)) {
    InterfaceState.TimeSource = &services_.clock;
    InterfaceState.Plc = &services_.plc;
    InterfaceState.Site = &services_.site;
    UserControl_Initialize();
}

Orvi::~Orvi() {
    try {
        UserControl_Terminate();
    } catch (...) {
        // The host destroys the control; a failure of the termination's first steps (typically
        // the state write to an unreachable PLC) has nowhere to go and is dropped.
    }
}

void Orvi::UserControl_Initialize() {
    InterfaceState.ObjectName = "Orvi";
}

std::string Orvi::settingsFile() const {
    return services_.libraryFolder + "/" + services_.libraryName + ".ini";
}

void Orvi::Start(bool) {}

void Orvi::Refresh(bool&) {}

std::int32_t Orvi::AbsoluteHoehe() {
    ReportingTrap trap(InterfaceState.ObjectName + ".AbsoluteHoeheGet", InterfaceState.Report);
    std::int32_t height = 0;
    trap([&] { height = InterfaceState.ControlHeight; });
    return height;
}

void Orvi::Terminate(bool&) {
    ReportingTrap trap(InterfaceState.ObjectName + ".Terminate", InterfaceState.Report);
    trap([&] { UserControl_Terminate(); });
}

// The first three steps have no trap: a failure ends the termination there and goes to the
// caller, so the server registrations stay until the control is destroyed.
void Orvi::UserControl_Terminate() {
    ++interruptions_;
    InterfaceState.Terminating = true;
    ClearPendingTransfers(DataBlocks);
    services_.site.timer().SetEnabled(false);
    objectOf(InterfaceState.Plc).WriteValue(InterfaceState.StateVariableName, Int16(0));
    if (InterfaceState.Connected) {
        releaseServerObjects();
    }
    InterfaceState.Connected = false;
}

// Undoes the registrations of a connection and lets go of the three server objects; a server
// that is already gone must not stop this, so every failure is dropped.
void Orvi::releaseServerObjects() {
    Trap silent = Trap::silent();
    for (long long i = 1; i <= InterfaceState.EntryCount.value(); ++i) {
        silent([&] { objectOf(Varu_ObjDataAccess).RemoveNotify(DataBlocks(i).PathToPlc); });
    }
    silent([&] { InterfaceState.ServerObject.reset(); });
    silent([&] { Varu_ObjDataAccess.reset(); });
    silent([&] { InterfaceState.CommObject.reset(); });
}

}  // namespace mervane
