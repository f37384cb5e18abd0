/*
 * Plays one machine's PLC over its registers in both directions: a new block in datazs is checked,
 * counted and acknowledged, and blocks of its own are written to datavs. Both directions work only
 * while running_ is set. In each, the counter register that the other side watches is written
 * last, after the block has been dealt with.
 */
#include "apps/orvi-sim/PlcProgram.h"

#include "hosting/simulation/BlockRule.h"

namespace mervane::simplant {

using hosting::blockElement;
using hosting::counterDistance;
using hosting::LastCounter;
using hosting::nextCounter;

PlcProgram::PlcProgram(int number, Variables variables, std::chrono::milliseconds produceEvery,
                       Counts& counts, std::chrono::steady_clock::time_point start)
    : number_(number),
      variables_(variables),
      produceEvery_(produceEvery),
      counts_(counts),
      nextOffer_(start + produceEvery) {}

void PlcProgram::setRunning(bool running) {
    running_ = running;
    if (running_) {
        // A block written while the program was stopped is still in datazs and not yet in
        // headSeen_, so it is taken now instead of waiting for another write.
        takeNewBlock();
    }
}

void PlcProgram::takeNewBlock() {
    const PlcVariable& block = variables_.datazs;
    const std::int32_t head = block.element(0);
    if (!running_ || head == headSeen_) {
        return;
    }
    // Kept even when the head is no block, so that 5, 0, 5 looks at block 5 a second time and
    // counts it as a duplicate.
    headSeen_ = head;
    if (head < 1 || head > LastCounter) {
        return;  // no block
    }
    bool whole = true;
    for (int k = 1; k < plant::BlockElements; ++k) {
        whole = whole && block.element(k) == blockElement(head, k);
    }
    ++(whole ? counts_.toPlc.taken : counts_.toPlc.torn);
    if (lastTaken_ != 0) {
        const int distance = counterDistance(lastTaken_, head);
        // More than half the cycle ahead is read as having gone back. A distance of 3 means two
        // counters were skipped and adds 2 to lost.
        if (distance == 0 || distance > LastCounter / 2) {
            ++counts_.toPlc.duplicate;
        } else if (distance > 1) {
            counts_.toPlc.lost += distance - 1;
        }
    }
    lastTaken_ = head;
    variables_.datazsauf.setElement(0, head);
}

void PlcProgram::produceIfDue(std::chrono::steady_clock::time_point now) {
    if (now < nextOffer_) {
        return;
    }
    // Timed from `now`, not from the missed due time, so a late call does not set off a burst of
    // offers.
    nextOffer_ = now + produceEvery_;
    if (!running_) {
        return;
    }
    if (paced_) {
        // The end of time marks a block not yet seen upstream; blockSeen looks for this very value
        // before it sets a real time.
        nextOffer_ = std::chrono::steady_clock::time_point::max();
    }
    produced_ = nextCounter(produced_);
    const PlcVariable& block = variables_.datavs;
    for (int k = 0; k < plant::BlockElements; ++k) {
        block.setElement(k, blockElement(produced_, k));
    }
    variables_.datavsauf.setElement(0, produced_);
    ++counts_.fromPlc.offered;
}

void PlcProgram::paceBySeenBlocks() {
    paced_ = true;
}

void PlcProgram::blockSeen(int counter, std::chrono::steady_clock::time_point now) {
    // Only the first sighting of the current block starts the delay; older blocks and repeats do
    // not push the next offer back.
    if (paced_ && counter == produced_ &&
        nextOffer_ == std::chrono::steady_clock::time_point::max()) {
        nextOffer_ = now + produceEvery_;
    }
}

}  // namespace mervane::simplant
