// The workflow status step of the issue batch: the target follows its source's status, and
// any failure the status sync reports ends the run there.
#pragma once

#include "jira/records.hpp"
#include "run/target_issue.hpp"

namespace quorvex::run {
struct PushContext;
} // namespace quorvex::run

namespace quorvex::workflow {

// A failure is logged at fatal level, which ends the process before any later step of the
// issue (its sync properties included) or any later issue runs.
void SyncWorkflowStatusOrEndRun(run::PushContext& ctx,
                                const jira::Issue& source,
                                run::TargetIssue target);

} // namespace quorvex::workflow
