#pragma once

#include <functional>

#include "base/Export.h"

namespace mervane {

// Runs work on a control's thread. A backend whose own threads receive events (a change
// notification from the network) posts them here instead of calling the control: `post` may be
// called from any thread and never blocks for long; the host runs the posted tasks on the
// control's thread, in the order they were posted, when the control lets waiting messages run
// or between passes, never while one of the control's statements runs.
class MERVANE_EXPORT Executor {
  public:
    virtual ~Executor() = default;
    virtual void post(std::function<void()> task) = 0;
};

}  // namespace mervane
