/*
 * Checks how times are shown to people. An instant is shifted by the offset it was read with, then
 * printed as day/month-name/two-digit-year with a 12-hour clock, with minutes only or with
 * seconds. HumanDate prints a date in the same day/month/year form.
 */
#include "core/human_time.hpp"

#include <gtest/gtest.h>

namespace quorvex {
namespace {

using namespace std::chrono;

TEST(HumanTime, PrintsInTheOffsetTheTimeWasReadWith) {
    // 2024-03-05T13:07:09.123Z read from a site at +01:00.
    auto instant = sys_days{2024y / March / 5} + 13h + 7min + 9s + 123ms;

    struct Case {
        seconds offset;
        std::string shortForm;
        std::string longForm;
    };

    // Traced from 13:07 UTC: at -14h the time is 23:07 the day before, giving 04/Mar 11:07 PM. At
    // -13h it is 00:07, shown as 12:07 AM. At -1h it is 12:07, shown as PM. At +5:30 it is 18:37,
    // giving 6:37 PM.
    const Case cases[] = {
        {hours(1), "05/Mar/24 2:07 PM", "05/Mar/24 2:07:09 PM"},
        {hours(0), "05/Mar/24 1:07 PM", "05/Mar/24 1:07:09 PM"},
        {-hours(14), "04/Mar/24 11:07 PM", "04/Mar/24 11:07:09 PM"},
        {-hours(13), "05/Mar/24 12:07 AM", "05/Mar/24 12:07:09 AM"},
        {-hours(1), "05/Mar/24 12:07 PM", "05/Mar/24 12:07:09 PM"},
        {hours(5) + minutes(30), "05/Mar/24 6:37 PM", "05/Mar/24 6:37:09 PM"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shortForm);
        WallTime wall = ToWallTime(instant, c.offset);
        EXPECT_EQ(HumanShortTime(wall), c.shortForm);
        EXPECT_EQ(HumanLongTime(wall), c.longForm);
        // The hour is not zero-padded, so the long form is 20 characters for hours 1–9 and 21 for
        // hours 10–12.
        EXPECT_TRUE(HumanLongTime(wall).size() == 20 || HumanLongTime(wall).size() == 21);
    }
}

TEST(HumanTime, ZeroTimeAndDates) {
    // The zero wall time is midnight on 1 January of year 1, so the two-digit year prints as 01.
    EXPECT_EQ(HumanShortTime(kZeroWallTime), "01/Jan/01 12:00 AM");
    EXPECT_EQ(HumanLongTime(kZeroWallTime), "01/Jan/01 12:00:00 AM");
    EXPECT_EQ(HumanDate(2024y / March / 5), "05/Mar/24");
    EXPECT_EQ(HumanDate(2000y / December / 31), "31/Dec/00");
}

} // namespace
} // namespace quorvex
