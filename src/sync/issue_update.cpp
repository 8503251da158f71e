/*
 * Builds the edit body that brings an existing target issue in line with its source issue.
 * updateIssue reads the source's custom fields, derives the epic info from them and runs the
 * issue-kind conversion before building any field. It then assembles description, summary and
 * issue type, adds the epic name or epic relation and the priority, and wraps them under "fields".
 * The field services and people fields then add to that same object. The first failing step
 * returns its error instead of an edit.
 */
#include "sync/issue_update.hpp"

#include "config/config.hpp"
#include "core/text.hpp"
#include "fields/field_mapping.hpp"
#include "fields/issue_fields.hpp"
#include "jira/client.hpp"
#include "jira/issue_service.hpp"
#include "jira/records.hpp"
#include "log/logger.hpp"
#include "run/push_context.hpp"
#include "run/search_helper_service.hpp"
#include "run/sync_meta.hpp"
#include "sync/issue_conversion_step.hpp"
#include "sync/payload_parts.hpp"

namespace quorvex::sync {

namespace {

// Returns issueTypeObject's result unchanged; it is logged only when it carries an "id".
Json editIssueType(const run::PushContext& ctx, const jira::Issue& source) {
    Json issueType = issueTypeObject(ctx, source);
    if (issueType.contains("id")) {
        log::Info(Sprintf("Updating issue %s with type ID %s", source.Key, issueType["id"]));
    }
    return issueType;
}

// Two failures are told apart: the epic search itself failing (wrapped with its cause), and a
// search that succeeds but finds no synced epic.
Status setEditEpicLink(const run::PushContext& ctx,
                       const jira::Issue& source,
                       const std::string& epicLink,
                       Json& members) {
    log::Info(Sprintf("issue to sync (%s) has an epic link field: %s", source.Key, epicLink));
    auto targetEpic = findTargetEpicKey(ctx, epicLink);
    if (!targetEpic) {
        return Fail(Wrap(Sprintf("Unable to search for the epic: %s. Skipping update of issue %s",
                                 epicLink,
                                 source.Key),
                         std::move(targetEpic).error()));
    }
    if (!*targetEpic) {
        return Fail(Sprintf("Could not find the Epic Issue - %s. Epic issue might not been "
                            "successully synced. Updating this epic link issue will fail.",
                            epicLink));
    }
    // Writes into members, the inner fields object, before updateIssue wraps it under "fields".
    setEpicRelation(ctx, members, **targetEpic);
    return {};
}

} // namespace

Result<Json> updateIssue(run::PushContext& ctx,
                         const jira::Issue& source,
                         const jira::Issue& target,
                         run::SyncMeta& meta) {
    // Custom fields come through the source client's issue service; its error is passed on
    // unwrapped, unlike the create path.
    auto customFields = meta.FromJiraClient->IssueService.CustomFieldsOf(source);
    if (!customFields) {
        return Fail(std::move(*customFields.err));
    }
    const fields::EpicInfo epic =
        fields::EpicService(ctx.conf).GetEpicInfo(source, customFields.value);
    // The kind conversion runs before any field is built, so its failure ends the update with
    // nothing assembled.
    QUORVEX_TRY(convertTargetIssueKind(ctx, source, target, meta, epic));

    // Both summary variants below share this cleaned source summary; only the last flag of
    // FormatIssueSummary differs.
    const std::string cleaned = run::CleanSummary(jira::IssueFieldsOf(source).Summary);
    Json members = Json{{"description", rewrittenDescription(source)},
                        {"summary", run::FormatIssueSummary(ctx.conf, cleaned, source.Key, false)},
                        {"issuetype", editIssueType(ctx, source)}};
    // An epic name replaces the ordinary summary with the flagged variant and adds the epic name
    // field.
    if (!epic.EpicName.empty()) {
        members["summary"] = run::FormatIssueSummary(ctx.conf, cleaned, source.Key, true);
        setEpicName(ctx, members, epic.EpicName);
    }
    // Independent of the epic name branch: an issue carrying both gets the epic name and the epic
    // relation.
    if (!epic.EpicLink.empty()) {
        QUORVEX_TRY(setEditEpicLink(ctx, source, epic.EpicLink, members));
    }
    // The false flag marks an edit; generateNewIssue passes true for a create.
    applyPriority(ctx, source, members, false);

    Json edit = Json{{"fields", std::move(members)}};
    // The target is passed, unlike the create path's nullptr, and the field services get the whole
    // {"fields": ...} object.
    QUORVEX_TRY(fields::syncIssueFields(ctx, meta, source, customFields.value, &target, edit));
    fields::applyPeopleFields(ctx.conf, ctx.settings, source, edit, false);
    return edit;
}

} // namespace quorvex::sync
