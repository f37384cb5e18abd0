#include "exchange/Exchange.h"
#include "log/ErrorReport.h"

namespace mervane {

bool CheckVar(const Variant& value, Int16 dimension, const std::string& callerName,
              const ReportOrigin& origin) {
    ReportingTrap trap(callerName, "CheckVar", origin);
    // An empty value was never assigned, or the read that should have filled it failed.
    if (value.isEmpty()) {
        return false;
    }
    bool reaches = false;
    trap([&] { reaches = value.array().upperBound() >= dimension.value(); });
    return reaches;
}

}  // namespace mervane
