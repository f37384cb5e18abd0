#pragma once

#include "fibers/Scheduler.h"

namespace mervane::fibers {

// Waits that park the calling fiber and let its thread run the others, or block the calling
// thread when it runs on no fiber: the one way the transports wait, so that the same code serves
// a fiber of the gateway's workers and a thread of the panel or a test.

bool onFiber();
// Like poll() on one descriptor until `deadline`: 1 when ready, 0 when the deadline passed, -1
// with errno set.
int waitReady(int fd, short events, Deadline deadline);
void sleepUntil(Deadline deadline);

}  // namespace mervane::fibers
