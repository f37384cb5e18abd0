#pragma once

#include "base/DateTime.h"
#include "base/Export.h"

namespace mervane {

// Where the control takes the current local date and time from.
class MERVANE_EXPORT Clock {
  public:
    virtual ~Clock() = default;
    virtual DateTime now() const = 0;
};

// The computer's clock, in local time.
class MERVANE_EXPORT SystemClock final : public Clock {
  public:
    DateTime now() const override;
};

// A clock that stands still until it is moved; tests and the scripted runner use it.
class MERVANE_EXPORT FixedClock final : public Clock {
  public:
    explicit FixedClock(DateTime start) : now_(start) {}
    DateTime now() const override { return now_; }
    void set(DateTime value) { now_ = value; }
    void advanceSeconds(double seconds) { now_ = now_.plusSeconds(seconds); }

  private:
    DateTime now_;
};

}  // namespace mervane
