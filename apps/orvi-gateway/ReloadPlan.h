#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "apps/orvi-gateway/GatewayPlant.h"

namespace mervane::gateway {

// A plant file read again that cannot replace the running one; the running plant goes on.
class ReloadRefused : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// What a reload does to the running machines, each named by its station identifier, in the
// order of the plant file it comes from.
struct ReloadPlan {
    // The same station, its entry in `machines` equal as JSON, and its five tag rows equal,
    // naming the same endpoints: left running as they are.
    std::vector<std::string> unchanged;
    // Terminated.
    std::vector<std::string> removed;
    // Terminated and started again from the new file.
    std::vector<std::string> changed;
    // Started.
    std::vector<std::string> added;
};

// The plan from the `running` plant to `next`; fails with a ReloadRefused saying why `next`
// cannot be applied while the gateway runs: it changes the language, the texts (their name or
// content), the server or HTTP section, the kind of PLC or an endpoint an unchanged machine
// uses, or it would start controls on a side of the built-in simulation, which takes no new
// stations while it runs.
ReloadPlan planReload(const GatewayPlant& running, const GatewayPlant& next);

}  // namespace mervane::gateway
