// One page of source issues brought over to the target project, issue after issue: find or
// create the target, edit it, then record the sync state. Every per-issue failure is caught
// here, logged and recorded in the run's error flag; one bad issue never stops the run.
#pragma once

#include "core/jira_time.hpp"
#include "jira/records.hpp"
#include "run/push_context.hpp"

#include <functional>
#include <string>

namespace quorvex {
class Clock;
} // namespace quorvex

namespace quorvex::sync {

// How the sync of one source issue ended.
using Outcome = run::PushOutcome;

// Runs the sync of the source issue sourceKey and records how it ended in the run's counts;
// an issue whose sync raised the error flag counts as failed, whatever step returned.
void CountIssue(run::PushContext& ctx,
                const std::string& sourceKey,
                const std::function<Outcome()>& step);

// The clock's now in UTC, as the sync times are written.
Time UTCNow(const Clock& clock);

void createAndInsertIssues(run::PushContext& ctx, const jira::SearchIssues& page);

} // namespace quorvex::sync
