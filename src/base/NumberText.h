#pragma once

#include <string>

#include "base/Export.h"

namespace mervane {

// A double in its shortest exact form: the fewest digits that read back as the same value,
// whole numbers without a fraction or an exponent (5, 2.5, 100000, 0.30000000000000004).
MERVANE_EXPORT std::string exactNumberText(double value);

}  // namespace mervane
