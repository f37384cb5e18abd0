#include "exchange/Exchange.h"
#include "log/ErrorReport.h"

namespace mervane {

bool AuftragszählerGleich(const Variant& counter, const Variant& block,
                          const std::string& callerName, const ReportOrigin& origin) {
    ReportingTrap trap(callerName, "AuftragszählerGleich", origin);
    bool equal = false;
    trap([&] {
        const Array& elements = block.array();
        if (counter.type() == VarType::Int16) {
            equal = elements.at(0).toDouble() == counter.toDouble();
        } else {
            // A 32-bit counter spans the first two elements. Doubles hold every sum of two
            // 32-bit elements exactly, so nothing overflows; an empty counter counts as 0.
            const double blockCounter =
                elements.at(0).toDouble() * 65536.0 + elements.at(1).toDouble();
            equal = blockCounter == counter.toDouble();
        }
    });
    return equal;
}

}  // namespace mervane
