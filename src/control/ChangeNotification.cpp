#include "control/Orvi.h"
#include "exchange/Exchange.h"
#include "log/ErrorReport.h"
#include "log/LogFile.h"

namespace mervane {

void Orvi::Varu_ObjDataAccess_Notify(std::string strVarName) {
    ReportingTrap trap(InterfaceState.ObjectName, "Varu_ObjDataAccess_Notify",
                       InterfaceState.Report);
    const std::string& name = notifyName_.of(InterfaceState.ObjectName);
    trap([&] { SchreibeLog("Varu_ObjDataAccess_Notify", "T", 2, InterfaceState); });
    trap([&] {
        // Held for the length of the transfer, so that a release while it runs cannot pull
        // the object from under it.
        const std::shared_ptr<DataAccess> dataAccess = Varu_ObjDataAccess;
        DatenVarutoPLC(strVarName, dataAccess.get(), InterfaceState, DataBlocks,
                       &services_.site.VWLanguage(), name);
    });
}

}  // namespace mervane
