/*
 * Converts a target issue's kind when its source's kind differs, using a target client built with
 * Jira's session through QUORVEX_TRY. The conversion service receives the run's issue-type map and
 * a lookup from a source key to its synced target.
 */
#include "sync/issue_conversion_step.hpp"

#include "config/config.hpp"
#include "fields/issue_conversion_helper_service.hpp"
#include "jira/client.hpp"
#include "jira/connection.hpp"
#include "run/push_context.hpp"
#include "sync/payload_parts.hpp"

namespace quorvex::sync {

Status convertTargetIssueKind(run::PushContext& ctx,
                              const jira::Issue& source,
                              const jira::Issue& target,
                              run::SyncMeta& meta,
                              const fields::EpicInfo& epic) {
    auto sessionClient = QUORVEX_TRY(jira::CreateCustomJiraClientWithSession(
        ctx.conf.serverTo, ctx.toServerTransport, ctx.connectionEnv()));
    // The lookup passes false to findSyncedTargetKey for each key it resolves.
    auto findSynced = [&ctx](std::string_view sourceKey) {
        return findSyncedTargetKey(ctx, sourceKey, false);
    };
    const fields::IssueConversionHelperService service(
        meta, *sessionClient, findSynced, ctx.issueTypeMap);
    return fields::ConvertIssueKindIfRequired(service, source, target, epic);
}

} // namespace quorvex::sync
