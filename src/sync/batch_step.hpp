// One page of source issues brought over to the target project, issue after issue: find or
// create the target, edit it, then record the sync state. Every per-issue failure is caught
// here, logged and recorded in the run's error flag; one bad issue never stops the run.
#pragma once

#include "jira/records.hpp"

namespace quorvex::sync {

struct PushContext;

void createAndInsertIssues(PushContext& ctx, const jira::SearchIssues& page);

} // namespace quorvex::sync
