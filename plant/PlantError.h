#pragma once

#include <stdexcept>
#include <string>

namespace mervane::plant {

// A plant file or tag table that is refused: the message names the file, the key path or line,
// and the reason. Programs print it and exit with status 2 before touching anything.
class PlantError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace mervane::plant
