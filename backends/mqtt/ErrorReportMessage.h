#pragma once

#include <optional>
#include <string>

#include "log/ReportRecord.h"

namespace mervane::mqtt {

// One error report as the host's error component received it, for the `reports` topic.
using ErrorReportMessage = ReportRecord;

// The `reports` payload; `repeated` is given for a report that stands for several.
std::string reportPayload(const ErrorReportMessage& report, const std::string& time,
                          std::optional<long> repeated);

}  // namespace mervane::mqtt
