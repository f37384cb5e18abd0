#pragma once

#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "base/Failure.h"

namespace mervane::sim {

// Which uses of the outside world fail, by target name ("server.read:NAME", "plc.write:NAME",
// "server.Start", ...). One plan serves the simulated server, the simulated PLC and whatever
// else stands for the world of a run, from any thread.
class FaultPlan {
  public:
    // As a count: every use of the target fails until the injection is ended.
    static constexpr int Always = -1;

    // The next `count` uses of `target` fail; `Always`: every use; 0 (or less): none, the
    // injection for the target ends.
    void arm(const std::string& target, int count);

    // True when this use of `target` must fail; a limited injection counts the use.
    bool consume(std::string_view target);

    // What an injected failure looks like to the caller.
    static Failure injectedFailure();

  private:
    std::mutex mutex_;
    std::map<std::string, int, std::less<>> remaining_;
};

}  // namespace mervane::sim
