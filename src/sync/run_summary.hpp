// The summary a monitor reads after a push: one JSON object written at the end of every run,
// also one that failed, stopped on an error, was interrupted, was refused the lock or never got
// past its configuration. Its counts are those of the run's closing line.
#pragma once

#include "core/clock.hpp"
#include "core/error.hpp"
#include "core/json.hpp"

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace quorvex::run {
struct PushContext;
} // namespace quorvex::run

namespace quorvex::sync {

struct SiteSummary {
    std::string url;
    std::string project;
    long requests = 0;
    long retries = 0;
    long tooManyRequests = 0;
};

struct RunSummary {
    // "finished", "failed", "interrupted", "stopped" (by an error), "locked", "startUpError".
    std::string status;
    int exitStatus = 0;
    Clock::TimePoint start;
    Clock::TimePoint end;
    // "project": every issue of the source project, epics first; "jql": the pushJQL selection.
    std::string mode;
    // The stop signal of an interrupted run.
    std::string signal;
    int created = 0;
    int updated = 0;
    int unchanged = 0;
    int skipped = 0;
    int failed = 0;
    int pagesRead = 0;
    int issuesDone = 0;
    // The issues the source search reported for the pass in flight, when it tells.
    std::optional<int> issuesTotal;
    SiteSummary source;
    SiteSummary target;
    // Failed source keys and the first error each logged.
    std::map<std::string, std::string> failures;
    // What ended a run early: the fatal entry, the configuration error, the lock's holder.
    std::string error;

    Json ToJSON() const;
};

// Takes the counts, how far the run got, the failures and each site's requests from a push.
void FillFromPush(RunSummary& summary, const run::PushContext& ctx);

// Whether a summary can be written to path: a run that cannot report must not start work.
Status CheckSummaryFile(const std::filesystem::path& path);

// Writes the object to path whole: through a temporary file beside it, renamed into place, so
// a monitor never reads half of it.
Status WriteSummaryFile(const std::filesystem::path& path, const Json& summary);

} // namespace quorvex::sync
