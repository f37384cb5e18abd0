#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "backends/sim/FaultPlan.h"
#include "base/Failure.h"

namespace mervane::sim {

// Receives every outside effect of the simulated world as one trace line.
using TraceObserver = std::function<void(const std::string& line)>;

// The trace of one side of the simulated world. A line is built only while someone observes, so
// that an unobserved world pays nothing for its trace.
class Trace {
  public:
    void observe(TraceObserver observer) { observer_ = std::move(observer); }

    // Prints the line that `line()` builds.
    template <class Line>
    void print(const Line& line) const {
        if (observer_) {
            observer_(line());
        }
    }

    // Prints the line of a call that fails, with " FAILS" appended, and throws the failure.
    template <class Line>
    [[noreturn]] void fail(const Line& line, const Failure& failure) const {
        print([&] { return line() + " FAILS"; });
        throw failure;
    }

    // Fails the call as `fail` does when the plan says that this use of `target` fails.
    template <class Line>
    void failIfArmed(FaultPlan& faults, std::string_view target, const Line& line) const {
        if (faults.consume(target)) {
            fail(line, FaultPlan::injectedFailure());
        }
    }

  private:
    TraceObserver observer_;
};

// The failure of a read of a variable that the simulated world does not hold.
inline Failure unknownVariable(const std::string& name) {
    return Failure(error::UnknownVariable, "unknown variable " + name, "sim");
}

}  // namespace mervane::sim
