// Times printed for people in copied comment headers and text fields: "05/Mar/24 2:07 PM"
// (short), "05/Mar/24 2:07:09 PM" (long) and "05/Mar/24" (date), in the wall-clock time
// of the offset a timestamp was read with.
#pragma once

#include <chrono>
#include <string>

namespace quorvex {

// The wall-clock time of a timestamp in the offset it carried. Microseconds reach back
// to year 1, which the zero time needs.
using WallTime = std::chrono::local_time<std::chrono::microseconds>;

// Printed for a time that could not be read: 01/Jan/01 12:00 AM.
inline constexpr WallTime kZeroWallTime{
    std::chrono::local_days{std::chrono::year{1} / 1 / 1}.time_since_epoch()};

// The wall-clock time of an instant seen at the given offset from UTC.
template <class Duration>
WallTime ToWallTime(std::chrono::sys_time<Duration> instant, std::chrono::seconds offset) {
    return WallTime{std::chrono::floor<std::chrono::microseconds>(instant.time_since_epoch())
                    + offset};
}

// "05/Mar/24 2:07 PM": two-digit day, month abbreviation, two-digit year, hour 1-12
// without leading zero, minutes, AM/PM.
std::string HumanShortTime(WallTime time);

// "05/Mar/24 2:07:09 PM".
std::string HumanLongTime(WallTime time);

// "05/Mar/24".
std::string HumanDate(std::chrono::year_month_day date);

} // namespace quorvex
