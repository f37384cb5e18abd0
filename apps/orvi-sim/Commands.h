#pragma once

#include <ostream>
#include <string>

#include "apps/orvi-sim/Counts.h"
#include "apps/orvi-sim/PlcHalf.h"
#include "apps/orvi-sim/UpstreamHalf.h"

namespace mervane::simplant {

// The commands of standard input, one a line:
//   link EP down|up       stall EP MS       program NUMBER stop|run
//   status STATION N      counts
// `counts` prints the counts' JSON line to `out`; a command that cannot be carried out says why
// on `errors`. The halves that the plant lacks are absent (null).
class Commands {
  public:
    Commands(PlcHalf* plc, UpstreamHalf* upstream, const Counts& counts, std::ostream& out,
             std::ostream& errors)
        : plc_(plc), upstream_(upstream), counts_(counts), out_(out), errors_(errors) {}

    void run(const std::string& line);

  private:
    PlcHalf& plcHalf() const;
    UpstreamHalf& upstreamHalf() const;

    PlcHalf* plc_;
    UpstreamHalf* upstream_;
    const Counts& counts_;
    std::ostream& out_;
    std::ostream& errors_;
};

}  // namespace mervane::simplant
