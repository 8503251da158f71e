/*
 * Builds the sync issue property values and writes them to the source and target issues through
 * their Jira clients. SetSyncIssueProperties calls Values to build both values, then WriteSource
 * and WriteTarget, each of which goes through writeProperty and logs its own failure. Each side's
 * value names the other side's issue, so either issue leads to its partner. SetSyncIssueProperty
 * is a standalone single write that returns the value it stored.
 */
#include "sync/sync_issue_property.hpp"

#include "core/text.hpp"
#include "jira/client.hpp"
#include "jira/histories_service.hpp"
#include "jira/issue_service.hpp"
#include "log/logger.hpp"
#include "run/sync_meta.hpp"

namespace quorvex::sync {

// startOfChanges and lastSync are always present. referenceIssue is added only when non-empty, and
// the pair state only when State is set.
Json ToJSON(const IssueSyncPropertyValue& value) {
    Json out = Json::object();
    out["startOfChanges"] = value.StartOfChanges.Format();
    out["lastSync"] = value.LastSync.Format();
    if (!value.ReferenceIssue.empty()) {
        out["referenceIssue"] = value.ReferenceIssue;
    }
    if (value.State) {
        out[std::string(run::kPairStateMember)] = run::ToJSON(*value.State);
    }
    return out;
}

namespace {

// Every write uses the same property key, so a later write replaces the earlier value on that
// issue.
Status writeProperty(jira::Client& client,
                     std::string_view issueKeyOrId,
                     const IssueSyncPropertyValue& value) {
    auto written =
        client.IssueService.SetIssueProperty(issueKeyOrId, kSyncIssuePropertyKey, ToJSON(value));
    if (!written) {
        // The underlying client error is folded into the message text.
        return Fail(Sprintf("failed to set issue property: %v", *written.err));
    }
    return {};
}

} // namespace

Result<IssueSyncPropertyValue> SetSyncIssueProperty(jira::Client& client,
                                                    Time startOfChanges,
                                                    Time lastSync,
                                                    std::string_view issueKeyOrId,
                                                    std::string_view referenceIssue) {
    // The pair state is left empty, so the JSON written has no state member.
    IssueSyncPropertyValue value{startOfChanges, lastSync, std::string(referenceIssue), {}};
    QUORVEX_TRY(writeProperty(client, issueKeyOrId, value));
    return value;
}

// The source value's referenceIssue is the target's key or id, and the target value's is the
// source key. Both values share the same start and now times.
std::optional<SyncIssueProperties> SyncIssuePropertyHelperService::Values(Time startOfChanges,
                                                                          Time now) {
    // For an issue found by the identity search, the start of changes moves to the newest
    // changelog entry of the source when one exists. Otherwise the caller's time is kept.
    if (const auto* existing = std::get_if<const jira::Issue*>(&CurrentIssue)) {
        const jira::Issue& targetIssue = **existing;
        // The newest change-log entry tells when the source last changed, in Jira's own zone.
        if (FromIssue.Changelog) {
            startOfChanges =
                jira::NewestChange(FromIssue.Changelog->Histories).value_or(startOfChanges);
        }
        return SyncIssueProperties{{startOfChanges, now, targetIssue.Key, {}},
                                   {startOfChanges, now, FromIssue.Key, {}},
                                   targetIssue.Key};
    }
    // A just-created target is referred to by its ID, not its key, both in the reference and as
    // the write destination.
    if (const auto* created = std::get_if<const jira::CreateIssueResponse*>(&CurrentIssue)) {
        const jira::CreateIssueResponse& newIssue = **created;
        return SyncIssueProperties{{startOfChanges, now, newIssue.ID, {}},
                                   {startOfChanges, now, FromIssue.Key, {}},
                                   newIssue.ID};
    }
    // Reached for a service desk request target.
    log::Error("Unsupported Issue type");
    return std::nullopt;
}

void SyncIssuePropertyHelperService::WriteSource(const IssueSyncPropertyValue& value) {
    // The result is only tested and logged; the value written is not returned.
    if (!writeProperty(*SyncMeta.FromJiraClient, FromIssue.Key, value)) {
        log::Error(Sprintf("Unable to add sync issue property to source issue %s.", FromIssue.Key));
    }
}

void SyncIssuePropertyHelperService::WriteTarget(const SyncIssueProperties& values) {
    if (!writeProperty(*SyncMeta.ToJiraClient, values.targetKeyOrId, values.target)) {
        log::Error(
            Sprintf("Unable to add sync issue property to target issue %s.", values.targetKeyOrId));
    }
}

void SyncIssuePropertyHelperService::SetSyncIssueProperties(Time startOfChanges, Time now) {
    // The source is written first. A failure on either side does not prevent the other write, and
    // nothing is written when Values yields nullopt.
    if (auto values = Values(startOfChanges, now)) {
        WriteSource(values->source);
        WriteTarget(*values);
    }
}

} // namespace quorvex::sync
