// The workflow status step of the issue batch: the target follows its source's status, and
// any failure the status sync reports ends the run there.
#pragma once

#include "jira/records.hpp"
#include "run/target_issue.hpp"

namespace quorvex::sync {
struct PushContext;
} // namespace quorvex::sync

namespace quorvex::workflow {

// A failure is logged at fatal level, which ends the process before any later step of the
// issue (its sync properties included) or any later issue runs.
void SyncWorkflowStatusOrEndRun(sync::PushContext& ctx,
                                const jira::Issue& source,
                                sync::TargetIssue target);

} // namespace quorvex::workflow
