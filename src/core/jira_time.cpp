/*
 * Reads and prints Jira's timestamp and date texts by fixed character positions, using small
 * helpers for digit runs and single literal characters. Time::Parse checks the day, then the
 * clock, then the zone, folds an optional fraction into microseconds, and stores the UTC instant
 * together with its offset. Time::Format adds the offset back to print the wall clock the time was
 * written in. Date::Parse and Date::Format reuse the same day helpers.
 */
#include "core/jira_time.hpp"

#include <fmt/format.h>

#include <cstdint>

namespace quorvex {
namespace {

using namespace std::chrono;

// Reads exactly n decimal digits at pos; -1 when any is missing.
int digits(std::string_view s, size_t pos, size_t n) {
    // The length test comes before any read, so a short text never indexes out of range.
    if (pos + n > s.size()) {
        return -1;
    }
    int v = 0;
    for (size_t i = pos; i < pos + n; ++i) {
        if (s[i] < '0' || s[i] > '9') {
            return -1;
        }
        // Callers ask for two or four digits, so v stays far inside int.
        v = v * 10 + (s[i] - '0');
    }
    return v;
}

bool literal(std::string_view s, size_t pos, char c) {
    return pos < s.size() && s[pos] == c;
}

Result<year_month_day> parseDay(std::string_view s) {
    int y = digits(s, 0, 4);
    int m = digits(s, 5, 2);
    int d = digits(s, 8, 2);
    // digits returns -1 for a missing or non-digit character, so one test covers every malformed
    // field.
    if (y < 0 || m < 0 || d < 0 || !literal(s, 4, '-') || !literal(s, 7, '-')) {
        return Fail(fmt::format("cannot parse \"{}\" as a date of the form 2006-01-02", s));
    }
    year_month_day day{
        year{y}, month{static_cast<unsigned>(m)}, std::chrono::day{static_cast<unsigned>(d)}};
    // ok() rejects days the calendar lacks, such as month 13 or the 30th of February, which the
    // digit checks let through.
    if (!day.ok()) {
        return Fail(fmt::format("date \"{}\" is out of range", s));
    }
    return day;
}

std::string formatDay(year_month_day day) {
    return fmt::format("{:04}-{:02}-{:02}",
                       static_cast<int>(day.year()),
                       static_cast<unsigned>(day.month()),
                       static_cast<unsigned>(day.day()));
}

// Reads ".digits" at pos into microseconds; pos moves past it.
microseconds parseFraction(std::string_view s, size_t& pos) {
    if (!literal(s, pos, '.')) {
        return microseconds{0};
    }
    size_t start = ++pos;
    int64_t micros = 0;
    // The first digit is worth 100000 µs, so ".5" gives 500000 and ".123" gives 123000. After six
    // digits scale reaches 0, and any further digits add nothing.
    int scale = 100000;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
        micros += (s[pos] - '0') * scale;
        scale /= 10;
        ++pos;
    }
    if (pos == start) {
        pos = std::string_view::npos; // a lone "." is malformed
    }
    return microseconds{micros};
}

} // namespace

Result<Time> Time::Parse(std::string_view s) {
    auto bad = [&] {
        return Fail(fmt::format(
            "cannot parse \"{}\" as a time of the form 2006-01-02T15:04:05.000-0700", s));
    };
    // substr clamps on a short text, and parseDay then fails on the missing digits.
    auto day = parseDay(s.substr(0, 10));
    if (!day || !literal(s, 10, 'T') || !literal(s, 13, ':') || !literal(s, 16, ':')) {
        return bad();
    }
    int hh = digits(s, 11, 2);
    int mm = digits(s, 14, 2);
    int ss = digits(s, 17, 2);
    if (hh < 0 || mm < 0 || ss < 0 || hh > 23 || mm > 59 || ss > 59) {
        return bad();
    }
    size_t pos = 19;
    microseconds fraction = parseFraction(s, pos);
    // The npos test comes first so s[pos] is never read at the marker. After that, exactly five
    // characters must remain: a sign and four zone digits.
    if (pos == std::string_view::npos || pos + 5 != s.size() || (s[pos] != '+' && s[pos] != '-')) {
        return bad();
    }
    int zh = digits(s, pos + 1, 2);
    int zm = digits(s, pos + 3, 2);
    if (zh < 0 || zm < 0 || zh > 23 || zm > 59) {
        return bad();
    }
    // For example, "-0530" gives 330 minutes, which is then negated to -330.
    minutes offset{zh * 60 + zm};
    if (s[pos] == '-') {
        offset = -offset;
    }
    auto local = sys_days(*day) + hours{hh} + minutes{mm} + seconds{ss} + fraction;
    // Subtracting the offset turns the written wall time into UTC: 14:07 at +0100 becomes 13:07
    // UTC.
    return Time(Instant(local - offset), offset);
}

std::string Time::Format() const {
    auto local = m_instant + m_offset;
    auto dayPoint = floor<days>(local);
    hh_mm_ss<microseconds> clock{local - dayPoint};
    // The zone prints its sign and magnitude separately, so -330 minutes prints as -0530.
    minutes off = m_offset < minutes{0} ? -m_offset : m_offset;
    // Subseconds are truncated, not rounded, to milliseconds: 123999 µs prints as .123.
    return fmt::format("{}T{:02}:{:02}:{:02}.{:03}{}{:02}{:02}",
                       formatDay(year_month_day{dayPoint}),
                       clock.hours().count(),
                       clock.minutes().count(),
                       clock.seconds().count(),
                       duration_cast<milliseconds>(clock.subseconds()).count(),
                       m_offset < minutes{0} ? '-' : '+',
                       off.count() / 60,
                       off.count() % 60);
}

Result<Date> Date::Parse(std::string_view text) {
    // parseDay never looks past position 9, so without this length test a trailing character would
    // be accepted.
    if (text.size() != 10) {
        return Fail(fmt::format("cannot parse \"{}\" as a date of the form 2006-01-02", text));
    }
    auto day = QUORVEX_TRY(parseDay(text));
    return Date(day);
}

std::string Date::Format() const {
    return formatDay(m_day);
}

} // namespace quorvex
