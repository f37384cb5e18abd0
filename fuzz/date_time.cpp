// Date-time texts: a value within the calendar has texts that name the same moment to the
// second, one outside it fails as an overflow; a count of seconds gives minutes and seconds
// that add up to it, or no text.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "FuzzCheck.h"
#include "base/DateTime.h"
#include "base/Failure.h"
#include "texts/Texts.h"

namespace {

using mervane::CalendarTime;
using mervane::DateTime;
using mervane::fuzz::check;

constexpr double SecondsPerDay = 86400.0;

// Days on a line that runs forwards: the stored form counts the time of day forwards also
// before the epoch (-1.25 is 29 December 1899, 06:00; -0.25 the same moment as 0.25).
double onTimeLine(double days) {
    const double date = std::trunc(days);
    return date + std::fabs(days - date);
}

void checkCalendarTexts(double days) {
    const DateTime value(days);
    std::string text;
    try {
        text = value.dateText() + " " + value.timeText();
    } catch (const mervane::Failure& failure) {
        check(failure.number() == mervane::error::Overflow, "a date fails as an overflow");
        check(!(std::fabs(days) < 657000.0), "every date within 1800 years of 1900 has a text");
        return;
    }
    CalendarTime read;
    check(std::sscanf(text.c_str(), "%2d.%2d.%4d %2d:%2d:%2d", &read.day, &read.month, &read.year,
                      &read.hour, &read.minute, &read.second) == 6,
          "the texts of a date are dd.mm.yyyy and hh:mm:ss");
    check(read.year >= 100 && read.year <= 9999 && read.month >= 1 && read.month <= 12 &&
              read.day >= 1 && read.day <= 31 && read.hour < 24 && read.minute < 60 &&
              read.second < 60,
          "the fields of a date lie within the calendar");
    const double back = DateTime::fromCalendar(read).days();
    // The texts round to the nearest second.
    check(std::fabs(onTimeLine(back) - onTimeLine(days)) * SecondsPerDay <=
              0.5 + std::fabs(days) * 1e-9,
          "the texts name the same moment to the second");
    check(value.text().size() <= text.size(), "the general text is the date, the time or both");
}

void checkMinutesAndSeconds(double seconds) {
    const std::string text = mervane::ZeitString(seconds, "fuzz", {});
    if (text.empty()) {
        return;  // out of the 16-bit range of minutes; reported
    }
    int minutes = 0;
    int rest = 0;
    check(std::sscanf(text.c_str(), "%d:%d", &minutes, &rest) == 2,
          "minutes and seconds are two numbers");
    check(rest >= 0 && rest < 60, "the seconds lie within a minute");
    const double counted = minutes * 60.0 + rest;
    check(counted <= seconds && seconds < counted + 1, "minutes and seconds add up");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    FuzzedDataProvider data(bytes, size);
    double bits = 0.0;
    if (data.remaining_bytes() >= sizeof bits) {
        std::memcpy(&bits, data.ConsumeBytes<std::uint8_t>(sizeof bits).data(), sizeof bits);
    }
    checkCalendarTexts(bits);
    checkCalendarTexts(data.ConsumeFloatingPointInRange(-700000.0, 3000000.0));
    checkMinutesAndSeconds(bits);
    checkMinutesAndSeconds(data.ConsumeFloatingPointInRange(-3e6, 3e6));
    return 0;
}
