#pragma once

#include <cstdint>
#include <string>

namespace mervane {

// The values that identify a control in its error reports ("U", "B" and "F" of the report
// text). Each control holds its own; its `Init` sets them.
struct ReportOrigin {
    std::string U;
    bool B = false;
    std::int32_t F = 0;
};

}  // namespace mervane
