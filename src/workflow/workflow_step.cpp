#include "workflow/workflow_step.hpp"

#include "log/logger.hpp"
#include "run/push_context.hpp"
#include "workflow/workflow_helper_service.hpp"

namespace quorvex::workflow {

void SyncWorkflowStatusOrEndRun(run::PushContext& ctx,
                                const jira::Issue& source,
                                run::TargetIssue target) {
    WorkflowHelperService service(*ctx.defaultSyncMeta, source, target, ctx.clock);
    if (auto synced = service.SyncWorkflowStatus(); !synced) {
        log::Fatal(synced.error().text());
    }
}

} // namespace quorvex::workflow
