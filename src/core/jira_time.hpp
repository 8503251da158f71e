// The two date forms of Jira's JSON: Time, an instant with the zone offset it was written
// in ("2024-03-05T14:07:09.123+0100"), and Date, a calendar day ("2024-03-05").
#pragma once

#include "core/error.hpp"

#include <chrono>
#include <compare>
#include <string>
#include <string_view>

namespace quorvex {

class Time {
public:
    // Microseconds reach back to year 1 (the zero instant) without overflow.
    using Instant = std::chrono::sys_time<std::chrono::microseconds>;

    // 0001-01-01T00:00:00 UTC, what an unset timestamp reads as.
    static constexpr Instant kZeroInstant =
        Instant(std::chrono::sys_days(std::chrono::year{1} / 1 / 1));

    Time() = default;

    Time(Instant instant, std::chrono::minutes offset) : m_instant(instant), m_offset(offset) {}

    // Date "T" time, an optional fraction of any length, and a zone of sign and four
    // digits without a colon. Fraction digits beyond microseconds are dropped.
    static Result<Time> Parse(std::string_view text);

    // Always three fraction digits, in the offset the time carries.
    std::string Format() const;

    Instant UTC() const { return m_instant; }

    std::chrono::minutes Offset() const { return m_offset; }

    bool IsZero() const { return m_instant == kZeroInstant; }

    // Instants compare; the offset they were written in does not matter.
    friend bool operator==(const Time& a, const Time& b) { return a.m_instant == b.m_instant; }

    friend auto operator<=>(const Time& a, const Time& b) { return a.m_instant <=> b.m_instant; }

private:
    Instant m_instant = kZeroInstant;
    std::chrono::minutes m_offset{0};
};

class Date {
public:
    Date() = default;

    explicit Date(std::chrono::year_month_day day) : m_day(day) {}

    // Four-digit year, month and day joined by "-"; an impossible day fails.
    static Result<Date> Parse(std::string_view text);

    std::string Format() const;

    std::chrono::year_month_day Day() const { return m_day; }

    bool IsZero() const {
        return m_day == std::chrono::year_month_day{std::chrono::year{1} / 1 / 1};
    }

    friend bool operator==(const Date&, const Date&) = default;

private:
    std::chrono::year_month_day m_day{std::chrono::year{1} / 1 / 1};
};

} // namespace quorvex
