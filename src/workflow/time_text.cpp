/*
 * Formats Time values as text for the workflow sync: an RFC 3339 UTC form, and a readable
 * wall-clock form with its offset.
 */
#include "workflow/time_text.hpp"

#include "core/text.hpp"
#include "core/time_text.hpp"

#include <chrono>

namespace quorvex::workflow {

std::string RFC3339UTC(const Time& time) {
    return FormatRFC3339(time.UTC(), std::chrono::seconds(0));
}

// The offset is counted in minutes: 60 gives "+0100" and -330 gives "-0530". A zero offset yields
// "+0000 UTC".
std::string FullTime(const Time& time) {
    const auto offset = time.Offset().count();
    const auto magnitude = offset < 0 ? -offset : offset;
    const std::string zone =
        Sprintf("%s%02d%02d", offset < 0 ? "-" : "+", magnitude / 60, magnitude % 60);
    return DateAndTimeText(time.UTC() + time.Offset(), ' ') + " " + zone + " "
           + (offset == 0 ? std::string("UTC") : zone);
}

} // namespace quorvex::workflow
