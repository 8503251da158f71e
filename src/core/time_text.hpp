// Times as text, RFC 3339 and the forms built on it: the log's entry times and the times the
// workflow sync writes share one way of printing a date, a clock time and its fraction.
#pragma once

#include <chrono>
#include <string>

namespace quorvex {

// "2024-03-05" separator "13:07:09.123456789": the day and the time since its midnight, with
// the fraction's trailing zeros (and a zero fraction's dot) dropped.
std::string
DateAndTimeText(std::chrono::sys_days day, std::chrono::nanoseconds sinceMidnight, char separator);

// The same for a wall-clock time of any precision (split before it could overflow
// nanoseconds: Jira times reach back to the year 1).
template <class Duration>
std::string DateAndTimeText(std::chrono::sys_time<Duration> wall, char separator) {
    const auto day = std::chrono::floor<std::chrono::days>(wall);
    return DateAndTimeText(
        day, std::chrono::duration_cast<std::chrono::nanoseconds>(wall - day), separator);
}

// RFC 3339: DateAndTimeText with "T" of time shifted by offset, then Z for UTC or +hh:mm.
template <class Duration>
std::string FormatRFC3339(std::chrono::sys_time<Duration> time, std::chrono::seconds offset);

// RFC 3339 with up to nine fraction digits, in the given offset from UTC (the log's times).
std::string FormatRFC3339Nano(std::chrono::system_clock::time_point time,
                              std::chrono::seconds offset);

// "Z", or the offset as +hh:mm.
std::string RFC3339Offset(std::chrono::seconds offset);

template <class Duration>
std::string FormatRFC3339(std::chrono::sys_time<Duration> time, std::chrono::seconds offset) {
    return DateAndTimeText(time + offset, 'T') + RFC3339Offset(offset);
}

// The local time zone's offset at that time.
std::chrono::seconds LocalOffset(std::chrono::system_clock::time_point time);

} // namespace quorvex
