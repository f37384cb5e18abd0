#pragma once

#include <string>

#include "console/PassHistogram.h"
#include "console/StationBoard.h"

namespace mervane::console {

// The plant's figures in the Prometheus text format (version 0.0.4): each station's state,
// lamp, links and blocks, the reports by station and number, the pass interval histogram and
// the process's own figures.
std::string metricsText(const StationBoard::Figures& figures,
                        const PassHistogram::Snapshot& passes);

// A label value with `\`, `"` and line ends escaped.
std::string labelValue(const std::string& value);

}  // namespace mervane::console
