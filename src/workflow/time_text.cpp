#include "workflow/time_text.hpp"

#include "core/text.hpp"

#include <chrono>

namespace quorvex::workflow {

namespace {

// "2024-03-05" separator "13:07:09.123456", trailing zeros of the fraction dropped.
std::string dateAndTime(Time::Instant wall, char separator) {
    using namespace std::chrono;
    const auto day = floor<days>(wall);
    const year_month_day ymd{day};
    const hh_mm_ss<microseconds> clock{wall - day};
    std::string out = Sprintf("%04d-%02d-%02d%s%02d:%02d:%02d",
                              static_cast<int>(ymd.year()),
                              static_cast<unsigned>(ymd.month()),
                              static_cast<unsigned>(ymd.day()),
                              std::string(1, separator),
                              clock.hours().count(),
                              clock.minutes().count(),
                              clock.seconds().count());
    if (const auto fraction = clock.subseconds().count(); fraction != 0) {
        std::string digits = Sprintf("%06d", fraction);
        digits.erase(digits.find_last_not_of('0') + 1);
        out += "." + digits;
    }
    return out;
}

} // namespace

std::string RFC3339UTC(const Time& time) {
    return dateAndTime(time.UTC(), 'T') + "Z";
}

std::string FullTime(const Time& time) {
    const auto offset = time.Offset().count();
    const auto magnitude = offset < 0 ? -offset : offset;
    const std::string zone =
        Sprintf("%s%02d%02d", offset < 0 ? "-" : "+", magnitude / 60, magnitude % 60);
    return dateAndTime(time.UTC() + time.Offset(), ' ') + " " + zone + " "
           + (offset == 0 ? std::string("UTC") : zone);
}

} // namespace quorvex::workflow
