#pragma once

#include <stdexcept>

namespace mervane::gateway {

// A start that is refused before anything runs: bad files, a state folder that cannot be
// written. The program prints the message and exits with status 2.
class StartRefused : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace mervane::gateway
