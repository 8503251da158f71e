/*
 * Builds the create request body for a source issue that has no target issue yet. generateNewIssue
 * reads the source's custom fields, formats the summary and looks up the issue type. For a
 * sub-task it also resolves the synced parent on the target. It derives the epic info and picks
 * one of three field sets by epic name and epic link. Request type, priority, the field services
 * and the people fields then add to the wrapped payload. The only target searches are those for
 * the parent and the epic, and any failure returns an error instead of a body.
 */
#include "sync/new_issue.hpp"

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
#include "sync/payload_parts.hpp"
#include "sync/sd_helper_service.hpp"

namespace quorvex::sync {

namespace {

// {"key": target parent} for a sub-task, {} for any other issue.
Result<Json> parentObject(const run::PushContext& ctx, const jira::Issue& source) {
    // A non-sub-task yields an empty object, which the plain field set still stores as its
    // "parent" member.
    if (!jira::IssueFieldsOf(source).Type.Subtask) {
        return Json::object();
    }
    // A sub-task without a parent record is searched for with an empty key.
    const std::string parentKey = jira::IssueFieldsOf(source).Parent
                                      ? jira::IssueFieldsOf(source).Parent->Key
                                      : std::string();
    log::Info(Sprintf("issue to sync (%s) is a sub-task of (%s)", source.Key, parentKey));
    // The parent is looked up among synced issues of the target project, not the source project.
    auto found = ctx.defaultSearchHelperService->SearchSyncedIssue(
        ctx.conf.serverTo.projectkey, parentKey, false, false);
    if (!found) {
        return Fail(Wrap(Sprintf("Unable to search for the parent issue on target system. "
                                 "Skipping creation of the issue: %s",
                                 source.Key),
                         std::move(found).error()));
    }
    // A search that succeeds with no hit is its own failure, distinct from a search error.
    if (found->Issues.empty()) {
        return Fail(Sprintf("Could not find the Parent Issue - %s. Parent issue might not been "
                            "successully synced. Creating this sub-task issue will fail.",
                            parentKey));
    }
    // With several hits, the first one is taken as the parent.
    const std::string& targetParent = found->Issues.front().Key;
    log::Info(Sprintf("issue to sync is a sub-task. setting %s as the parent issue", targetParent));
    return Json{{"key", targetParent}};
}

// base is taken by value, given the epic relation and returned whole as the new field set.
Result<Json> epicLinkFields(const run::PushContext& ctx,
                            const jira::Issue& source,
                            const fields::EpicInfo& epic,
                            Json base) {
    log::Info(Sprintf("issue to sync (%s) has an epic link field: %s", source.Key, epic.EpicLink));
    auto targetEpic = findTargetEpicKey(ctx, epic.EpicLink);
    if (!targetEpic) {
        return Fail(
            Wrap(Sprintf("Unable to search for the epic: %s. Skipping issue create for issue %s",
                         epic.EpicLink,
                         source.Key),
                 std::move(targetEpic).error()));
    }
    if (!*targetEpic) {
        return Fail(Sprintf("Could not find the Epic Issue - %s. Epic issue might not been "
                            "successully synced. Creating this epic link issue will fail.",
                            epic.EpicLink));
    }
    setEpicRelation(ctx, base, **targetEpic);
    return base;
}

} // namespace

Result<Json>
generateNewIssue(run::PushContext& ctx, const jira::Issue& source, run::SyncMeta& meta) {
    // Unlike the edit path, the custom-field error is wrapped with context about the create.
    auto customFields = meta.FromJiraClient->IssueService.CustomFieldsOf(source);
    if (!customFields) {
        return Fail(Wrap("could not get custom fields from source when creating a new issue",
                         std::move(*customFields.err)));
    }
    const jira::IssueFields& from = jira::IssueFieldsOf(source);
    // The ordinary summary (false flag) serves the plain and epic-link cases; only the epic name
    // case formats with true.
    const std::string summary = run::FormatIssueSummary(ctx.conf, from.Summary, source.Key, false);
    const Json issueType = issueTypeObject(ctx, source);
    // The parent is resolved for every issue before the epic info is known, so a sub-task whose
    // parent search fails cannot be created even when a later branch leaves "parent" out.
    const Json parent = QUORVEX_TRY(parentObject(ctx, source));
    const fields::EpicInfo epic =
        fields::EpicService(ctx.conf).GetEpicInfo(source, customFields.value);
    // The project is always the target's configured project key.
    const Json project = Json{{"key", ctx.conf.serverTo.projectkey}};

    Json members;
    // The three branches are separate ifs. Only this plain case uses the rewritten description and
    // sets "parent"; both epic cases send the source description as it is and no parent.
    if (epic.EpicName.empty() && epic.EpicLink.empty()) {
        members = Json{{"description", rewrittenDescription(source)},
                       {"issuetype", issueType},
                       {"summary", summary},
                       {"project", project},
                       {"parent", parent}};
        log::Info(Sprintf("issue to sync (%s) is not an epic and not an epic link", source.Key));
    }
    // Epic name case: the flagged summary, then setEpicName adds the name field.
    if (!epic.EpicName.empty()) {
        log::Info(
            Sprintf("issue to sync (%s) has an epic name field: %s", source.Key, epic.EpicName));
        members =
            Json{{"description", from.Description},
                 {"issuetype", issueType},
                 {"summary", run::FormatIssueSummary(ctx.conf, from.Summary, source.Key, true)},
                 {"project", project}};
        setEpicName(ctx, members, epic.EpicName);
    }
    // When both are set, the members built by the epic name branch, including the name set by
    // setEpicName, are replaced whole.
    if (!epic.EpicLink.empty()) {
        // An issue can carry both; its epic link wins and it keeps the ordinary summary.
        members = QUORVEX_TRY(epicLinkFields(ctx,
                                             source,
                                             epic,
                                             Json{{"description", from.Description},
                                                  {"issuetype", issueType},
                                                  {"summary", summary},
                                                  {"project", project}}));
    }
    // From here the whole payload is passed on; priority alone is given just the inner fields
    // object.
    Json payload = Json{{"fields", std::move(members)}};
    applyRequestType(meta, ctx.requestTypeMap, payload, source, customFields.value);
    applyPriority(ctx, source, payload["fields"], true);
    // nullptr stands for the target, since none exists yet.
    QUORVEX_TRY(fields::syncIssueFields(ctx, meta, source, customFields.value, nullptr, payload));
    // true marks a create, as it does for applyPriority.
    fields::applyPeopleFields(ctx.conf, ctx.settings, source, payload, true);
    return payload;
}

} // namespace quorvex::sync
