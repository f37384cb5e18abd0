#include "base/DateTime.h"

#include <cmath>
#include <cstdio>

#include "base/Failure.h"

namespace mervane {
namespace {

constexpr long long SecondsPerDay = 86400;
// Days from 1 March of year 0 (proleptic Gregorian) to 30 December 1899.
constexpr long long EpochDayNumber = 693899;
// The calendar of a date value: 1 January 100 to 31 December 9999.
constexpr long long FirstDay = -657434;
constexpr long long LastDay = 2958465;

long long dayNumber(int year, int month, int day) {
    const long long y = month <= 2 ? year - 1 : year;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yearOfEra = y - era * 400;
    const long long dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const long long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra;
}

void civilFromDayNumber(long long number, int& year, int& month, int& day) {
    const long long era = (number >= 0 ? number : number - 146096) / 146097;
    const long long dayOfEra = number - era * 146097;
    const long long yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const long long monthIndex = (5 * dayOfYear + 2) / 153;
    day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
}

// Whole days and seconds of the day. Days before the epoch keep their time of day as a positive
// fraction, as the stored form has it (-1.25 is 29 December 1899, 06:00). A value outside the
// calendar (a counter read as a date, NaN, infinity) fails as an overflow.
void split(double days, long long& wholeDays, long long& secondOfDay) {
    if (!(days > FirstDay - 1.0 && days < LastDay + 1.0)) {
        throw Failure::overflow();
    }
    const double datePart = std::trunc(days);
    long long seconds = std::llround(std::fabs(days - datePart) * SecondsPerDay);
    wholeDays = static_cast<long long>(datePart);
    if (seconds >= SecondsPerDay) {
        seconds -= SecondsPerDay;
        // The time of day counts forwards also before the epoch: the next day is one later.
        wholeDays += 1;
    }
    if (wholeDays < FirstDay || wholeDays > LastDay) {
        throw Failure::overflow();
    }
    secondOfDay = seconds;
}

std::string format(const char* pattern, int a, int b, int c) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, pattern, a, b, c);
    return buffer;
}

}  // namespace

DateTime DateTime::fromCalendar(const CalendarTime& t) {
    const double date = static_cast<double>(dayNumber(t.year, t.month, t.day) - EpochDayNumber);
    const double time = (t.hour * 3600.0 + t.minute * 60.0 + t.second) / SecondsPerDay;
    return DateTime(date >= 0 ? date + time : date - time);
}

DateTime DateTime::timeOfDay() const {
    return DateTime(std::fabs(days_ - std::trunc(days_)));
}

DateTime DateTime::plusSeconds(double seconds) const {
    return DateTime(days_ + seconds / SecondsPerDay);
}

CalendarTime DateTime::calendar() const {
    long long wholeDays = 0;
    long long secondOfDay = 0;
    split(days_, wholeDays, secondOfDay);
    CalendarTime t;
    civilFromDayNumber(wholeDays + EpochDayNumber, t.year, t.month, t.day);
    t.hour = static_cast<int>(secondOfDay / 3600);
    t.minute = static_cast<int>(secondOfDay / 60 % 60);
    t.second = static_cast<int>(secondOfDay % 60);
    return t;
}

std::string DateTime::timeText() const {
    const CalendarTime t = calendar();
    return format("%02d:%02d:%02d", t.hour, t.minute, t.second);
}

std::string DateTime::logDateText() const {
    const CalendarTime t = calendar();
    return format("%02d:%02d:%04d", t.day, t.month, t.year);
}

std::string DateTime::dateText() const {
    const CalendarTime t = calendar();
    return format("%02d.%02d.%04d", t.day, t.month, t.year);
}

std::string DateTime::text() const {
    long long wholeDays = 0;
    long long secondOfDay = 0;
    split(days_, wholeDays, secondOfDay);
    if (wholeDays == 0) {
        return timeText();
    }
    if (secondOfDay == 0) {
        return dateText();
    }
    return dateText() + " " + timeText();
}

}  // namespace mervane
