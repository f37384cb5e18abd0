/*
 * Hands out slot numbers and finds the value for a number in the running fiber, or in the thread
 * when no fiber runs.
 */
#include "fibers/Local.h"

#include <atomic>
#include <vector>

#include "fibers/Scheduler.h"

namespace mervane::fibers {
namespace {

std::atomic<std::size_t> slotCount{0};
thread_local std::vector<std::uintptr_t> threadSlots;

}  // namespace

std::size_t newLocalSlot() {
    return slotCount.fetch_add(1);
}

std::uintptr_t& localSlot(std::size_t slot) {
    const std::shared_ptr<FiberState>& fiber = Scheduler::currentFiber();
    std::vector<std::uintptr_t>& slots = fiber ? fiber->locals : threadSlots;
    if (slot >= slots.size()) {
        // Growing may move the values, so don't keep a returned reference.
        slots.resize(slot + 1, 0);
    }
    return slots[slot];
}

}  // namespace mervane::fibers
