#pragma once

#include <string>

#include "hosting/reports/FoldingSink.h"

namespace mervane::hosting {

// A report as one line: time, station ("-" before `Init`), number, source, description and the
// report text, and for a folded report how many it stands for.
std::string reportLine(const ErrorRecord& record);

}  // namespace mervane::hosting
