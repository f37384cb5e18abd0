#pragma once

#include <string>

#include "base/Export.h"

namespace mervane {

struct CalendarTime {
    int year = 1899;
    int month = 12;
    int day = 30;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// A date and time as the panel stores it: days since 30 December 1899, the fraction being the
// time of day. A value with a zero date part is a time of day only.
class MERVANE_EXPORT DateTime {
  public:
    constexpr DateTime() = default;
    explicit constexpr DateTime(double days) : days_(days) {}

    static DateTime fromCalendar(const CalendarTime& time);

    constexpr double days() const { return days_; }
    // The same moment without its date part.
    DateTime timeOfDay() const;
    DateTime plusSeconds(double seconds) const;
    // The calendar fields, to the nearest second. A value outside 1 January 100 to 31 December
    // 9999 has none: the calendar and the texts below fail with an overflow.
    CalendarTime calendar() const;

    std::string timeText() const;     // hh:mm:ss, 24-hour clock
    std::string logDateText() const;  // dd:mm:yyyy, the log file's date field
    std::string dateText() const;     // dd.mm.yyyy, the standard short date
    // The general text form: the date when it is not zero, the time when it is not zero, both
    // separated by a blank; a value of zero shows as the time 00:00:00.
    std::string text() const;

    friend constexpr bool operator==(DateTime a, DateTime b) = default;

  private:
    double days_ = 0.0;
};

}  // namespace mervane
