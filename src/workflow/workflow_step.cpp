#include "workflow/workflow_step.hpp"

#include "http/write_guard.hpp"
#include "log/logger.hpp"
#include "run/push_context.hpp"
#include "workflow/workflow_helper_service.hpp"

namespace quorvex::workflow {

void SyncWorkflowStatusOrEndRun(run::PushContext& ctx,
                                const jira::Issue& source,
                                run::TargetIssue target) {
    WorkflowHelperService service(*ctx.defaultSyncMeta, source, target, ctx.clock);
    if (auto synced = service.SyncWorkflowStatus(); !synced) {
        // A plan's refused move is what it lists; the run goes on to the next issue.
        if (ctx.plan && http::IsRefusedWrite(synced.error())) {
            return;
        }
        log::Fatal(synced.error().text());
    }
}

} // namespace quorvex::workflow
