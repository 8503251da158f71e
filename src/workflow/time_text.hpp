// Times as the workflow sync writes them: in its issue property (RFC 3339) and in the log
// lines that compare two status changes.
#pragma once

#include "core/jira_time.hpp"

#include <string>

namespace quorvex::workflow {

// "2024-03-05T13:07:09.123456Z": UTC, with the fraction's significant digits only.
std::string RFC3339UTC(const Time& time);

// "2024-03-05 14:07:09.123 +0100 +0100": the wall-clock time in the time's own offset, the
// offset, and the zone's name (UTC, or the offset again where it has none).
std::string FullTime(const Time& time);

} // namespace quorvex::workflow
