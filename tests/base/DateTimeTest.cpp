/*
 * Checks a DateTime, which holds a moment as a number of days counted from 30.12.1899, against
 * calendar fields and texts. The table of the first test runs each moment both ways, from the
 * calendar to the day count and from the count back to fields and text. The other tests cover the
 * separate text forms, the rounding to whole seconds and both ends of the calendar, beyond which a
 * text fails with an overflow.
 */
#include "base/DateTime.h"

#include <gtest/gtest.h>

#include <limits>

#include "base/Failure.h"

namespace mervane {
namespace {

struct Moment {
    CalendarTime calendar;
    double days;
    const char* text;
};

TEST(DateTime, CalendarAndStoredFormAgree) {
    // Before the epoch the fraction still counts forwards: -1.25 is day -1, 29.12.1899, plus a
    // quarter of a day, so 06:00. A text drops the time at midnight and the date on day 0.
    const Moment cases[] = {
        {{1899, 12, 30, 0, 0, 0}, 0.0, "00:00:00"},
        {{1899, 12, 30, 6, 0, 0}, 0.25, "06:00:00"},
        {{1899, 12, 31, 0, 0, 0}, 1.0, "31.12.1899"},
        {{1899, 12, 29, 6, 0, 0}, -1.25, "29.12.1899 06:00:00"},
        {{1900, 3, 1, 0, 0, 0}, 61.0, "01.03.1900"},
        {{2000, 2, 29, 12, 0, 0}, 36585.5, "29.02.2000 12:00:00"},
        {{2024, 12, 18, 6, 0, 0}, 45644.25, "18.12.2024 06:00:00"},
        {{2025, 1, 1, 0, 0, 0}, 45658.0, "01.01.2025"},
    };
    for (const Moment& c : cases) {
        const DateTime moment = DateTime::fromCalendar(c.calendar);
        EXPECT_DOUBLE_EQ(moment.days(), c.days) << c.text;
        const CalendarTime back = DateTime(c.days).calendar();
        EXPECT_EQ(back.year, c.calendar.year) << c.text;
        EXPECT_EQ(back.month, c.calendar.month) << c.text;
        EXPECT_EQ(back.day, c.calendar.day) << c.text;
        EXPECT_EQ(back.hour * 3600 + back.minute * 60 + back.second,
                  c.calendar.hour * 3600 + c.calendar.minute * 60 + c.calendar.second)
            << c.text;
        EXPECT_EQ(DateTime(c.days).text(), c.text);
    }
}

TEST(DateTime, TextForms) {
    const DateTime moment = DateTime::fromCalendar({2024, 12, 18, 20, 27, 5});
    EXPECT_EQ(moment.timeText(), "20:27:05");
    EXPECT_EQ(moment.logDateText(), "18:12:2024");
    EXPECT_EQ(moment.dateText(), "18.12.2024");
    EXPECT_EQ(moment.timeOfDay().text(), "20:27:05");
}

TEST(DateTime, SecondsRoundToTheNearestAndCarryIntoTheNextDay) {
    const DateTime lastSecond = DateTime::fromCalendar({2024, 12, 31, 23, 59, 59});
    EXPECT_EQ(lastSecond.plusSeconds(0.4).text(), "31.12.2024 23:59:59");
    // 59.6 seconds round to 60, which carries through minute, hour, day and year.
    EXPECT_EQ(lastSecond.plusSeconds(0.6).text(), "01.01.2025");
    EXPECT_EQ(lastSecond.plusSeconds(62).text(), "01.01.2025 00:01:01");
    // Before the epoch the time of day counts forwards too: the carry goes to the next day.
    EXPECT_EQ(DateTime(-2.999999999).text(), "29.12.1899");
    EXPECT_EQ(DateTime(-0.999999999).text(), "31.12.1899");
    EXPECT_EQ(DateTime(-2.000000001).text(), "28.12.1899");
}

TEST(DateTime, HasTextsOnlyWithinTheCalendar) {
    // -657434.99999 still lies on the first day, as its fraction counts forwards. At the other end
    // .99998 of a day is 86398.3 seconds and stays on the last day, while .999999 is 86399.9 and
    // rounds past it.
    const struct {
        double days;
        const char* text;  // nullptr: an overflow
    } cases[] = {
        {-657434.0, "01.01.0100"},
        {-657434.99999, "01.01.0100 23:59:59"},
        {-657435.0, nullptr},
        {2958465.99998, "31.12.9999 23:59:58"},
        {2958465.999999, nullptr},  // rounds to the next day
        {2958466.0, nullptr},
        {1e300, nullptr},
        {-1e300, nullptr},
        {std::numeric_limits<double>::quiet_NaN(), nullptr},
        {std::numeric_limits<double>::infinity(), nullptr},
    };
    for (const auto& c : cases) {
        const DateTime moment(c.days);
        if (c.text != nullptr) {
            EXPECT_EQ(moment.text(), c.text) << c.days;
            continue;
        }
        // The limit holds for each form, even for timeText, which shows no date.
        for (const auto& text :
             {&DateTime::text, &DateTime::dateText, &DateTime::timeText, &DateTime::logDateText}) {
            try {
                (moment.*text)();
                ADD_FAILURE() << c.days << " has a text";
            } catch (const Failure& failure) {
                EXPECT_EQ(failure.number(), error::Overflow) << c.days;
            }
        }
    }
}

}  // namespace
}  // namespace mervane
