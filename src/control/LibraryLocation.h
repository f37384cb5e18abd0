#pragma once

#include <string>

#include "base/Export.h"

namespace mervane {

// The folder that holds the control library Mervane.so, found from where the library is loaded
// in this process. The environment variable MERVANE_LIBRARY_DIR overrides it (tests and the
// scripted runner use that).
MERVANE_EXPORT std::string controlLibraryFolder();

}  // namespace mervane
