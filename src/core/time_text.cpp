/*
 * Builds RFC 3339 text: a date and clock time with a trimmed fraction, the UTC offset suffix, and
 * the local zone's offset at a given time.
 */
#include "core/time_text.hpp"

#include "core/text.hpp"

#include <ctime>

namespace quorvex {

std::string
DateAndTimeText(std::chrono::sys_days day, std::chrono::nanoseconds sinceMidnight, char separator) {
    using namespace std::chrono;
    const year_month_day ymd{day};
    const hh_mm_ss<nanoseconds> clock{sinceMidnight};
    std::string out = Sprintf("%04d-%02d-%02d%s%02d:%02d:%02d",
                              static_cast<int>(ymd.year()),
                              static_cast<unsigned>(ymd.month()),
                              static_cast<unsigned>(ymd.day()),
                              std::string(1, separator),
                              clock.hours().count(),
                              clock.minutes().count(),
                              clock.seconds().count());
    // The fraction prints as nine digits and loses its trailing zeros: 120000000 ns gives ".12".
    // It is nonzero here, so a nonzero digit is always found.
    if (const auto fraction = clock.subseconds().count(); fraction != 0) {
        std::string digits = Sprintf("%09d", fraction);
        digits.erase(digits.find_last_not_of('0') + 1);
        out += "." + digits;
    }
    return out;
}

std::string RFC3339Offset(std::chrono::seconds offset) {
    if (offset.count() == 0) {
        return "Z";
    }
    const auto abs = offset.count() < 0 ? -offset.count() : offset.count();
    // Hours and minutes of the absolute offset; leftover seconds are dropped: -19800 s gives
    // "-05:30".
    return Sprintf("%s%02d:%02d", offset.count() < 0 ? "-" : "+", abs / 3600, abs / 60 % 60);
}

std::string FormatRFC3339Nano(std::chrono::system_clock::time_point time,
                              std::chrono::seconds offset) {
    return FormatRFC3339(time, offset);
}

std::chrono::seconds LocalOffset(std::chrono::system_clock::time_point time) {
    // tm_gmtoff includes any daylight saving in effect at that moment.
    std::time_t t = std::chrono::system_clock::to_time_t(time);
    std::tm tm{};
    localtime_r(&t, &tm);
    return std::chrono::seconds(tm.tm_gmtoff);
}

} // namespace quorvex
