/*
 * Renders a WallTime as a two-digit day, a month abbreviation, a two-digit year and a 12-hour
 * clock, with one helper serving both the short and long forms.
 */
#include "core/human_time.hpp"

#include "core/text.hpp"

#include <array>

namespace quorvex {
namespace {

using namespace std::chrono;

constexpr std::array<const char*, 12> kMonths = {
    "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string humanTime(WallTime time, bool withSeconds) {
    auto day = floor<days>(time);
    hh_mm_ss<microseconds> tod{time - day};
    auto hour24 = tod.hours().count();
    // Midnight and noon both give hour24 % 12 == 0 and print as 12: 00:30 becomes 12:30 AM and
    // 13:05 becomes 1:05 PM.
    auto hour12 = hour24 % 12 == 0 ? 12 : hour24 % 12;
    std::string clock =
        withSeconds ? Sprintf("%d:%02d:%02d", hour12, tod.minutes().count(), tod.seconds().count())
                    : Sprintf("%d:%02d", hour12, tod.minutes().count());
    return Sprintf("%s %s %s", HumanDate(year_month_day{day}), clock, hour24 < 12 ? "AM" : "PM");
}

} // namespace

std::string HumanShortTime(WallTime time) {
    return humanTime(time, false);
}

std::string HumanLongTime(WallTime time) {
    return humanTime(time, true);
}

std::string HumanDate(year_month_day date) {
    // C++ % keeps the sign of the year, so year -5 yields -5 here and becomes 95 below.
    int year = static_cast<int>(date.year()) % 100;
    if (year < 0) {
        year += 100;
    }
    return Sprintf("%02d/%s/%02d",
                   static_cast<unsigned>(date.day()),
                   kMonths[(static_cast<unsigned>(date.month()) + 11) % 12],
                   year);
}

} // namespace quorvex
