#pragma once

#include <chrono>
#include <optional>

#include "apps/orvi-sim/Counts.h"
#include "apps/orvi-sim/RegisterBank.h"
#include "plant/Plant.h"

namespace mervane::simplant {

// Where one of a machine's variables lies: its tag, its unit's registers and its word order.
struct PlcVariable {
    const plant::Tag* tag;
    RegisterBank* bank;
    plant::WordOrder order;

    std::int32_t element(int k) const { return bank->element(*tag, order, k); }
    void setElement(int k, std::int32_t value) const { bank->setElement(*tag, order, k, value); }
};

// The PLC program of one machine. It takes every new block the control writes to datazs
// (element 0 changed): checks the rest of the block against the simulated plant's block rule,
// counts it taken or torn, and acknowledges it by setting datazsauf to its counter. It offers
// blocks of its own, datavs first, then datavsauf: every `produceEvery` on a plain timer or, paced
// by the blocks seen upstream, `produceEvery` after its last block was seen there. A stopped
// program does neither.
class PlcProgram {
  public:
    struct Variables {
        PlcVariable datazs, datazsauf, datavs, datavsauf;
    };

    PlcProgram(int number, Variables variables, std::chrono::milliseconds produceEvery,
               Counts& counts, std::chrono::steady_clock::time_point start);

    int number() const { return number_; }
    void setRunning(bool running);
    // Looks at datazs after a write to the program's registers.
    void takeNewBlock();
    // Offers the next block when its time has come; when the next one is due (the end of time
    // while a paced program waits for its last block to be seen).
    void produceIfDue(std::chrono::steady_clock::time_point now);
    std::chrono::steady_clock::time_point nextOffer() const { return nextOffer_; }

    // From now on the next block is offered `produceEvery` after `blockSeen` told of the last.
    void paceBySeenBlocks();
    // A block of this program's with `counter` was seen upstream at `now`.
    void blockSeen(int counter, std::chrono::steady_clock::time_point now);
    // The counter the program acknowledged last (datazsauf); 0 before the first.
    int acknowledged() const { return variables_.datazsauf.element(0); }

  private:
    int number_;
    Variables variables_;
    std::chrono::milliseconds produceEvery_;
    Counts& counts_;
    bool running_ = true;
    bool paced_ = false;
    // The counter of the last block taken; 0 before the first.
    int lastTaken_ = 0;
    // Element 0 of datazs as last seen.
    std::int32_t headSeen_ = 0;
    int produced_ = 0;
    std::chrono::steady_clock::time_point nextOffer_;
};

}  // namespace mervane::simplant
