#include "sync/sync_issue_property.hpp"

#include "core/text.hpp"
#include "jira/client.hpp"
#include "jira/histories_service.hpp"
#include "jira/issue_service.hpp"
#include "log/logger.hpp"
#include "run/sync_meta.hpp"

namespace quorvex::sync {

Json ToJSON(const IssueSyncPropertyValue& value) {
    Json out = Json::object();
    out["startOfChanges"] = value.StartOfChanges.Format();
    out["lastSync"] = value.LastSync.Format();
    if (!value.ReferenceIssue.empty()) {
        out["referenceIssue"] = value.ReferenceIssue;
    }
    return out;
}

Result<IssueSyncPropertyValue> SetSyncIssueProperty(jira::Client& client,
                                                    Time startOfChanges,
                                                    Time lastSync,
                                                    std::string_view issueKeyOrId,
                                                    std::string_view referenceIssue) {
    IssueSyncPropertyValue value{startOfChanges, lastSync, std::string(referenceIssue)};
    auto written =
        client.IssueService.SetIssueProperty(issueKeyOrId, kSyncIssuePropertyKey, ToJSON(value));
    if (!written) {
        return Fail(Sprintf("failed to set issue property: %v", *written.err));
    }
    return value;
}

void SyncIssuePropertyHelperService::SetSyncIssueProperties(Time startOfChanges, Time now) {
    jira::Client& source = *SyncMeta.FromJiraClient;
    jira::Client& target = *SyncMeta.ToJiraClient;
    if (const auto* existing = std::get_if<const jira::Issue*>(&CurrentIssue)) {
        const jira::Issue& targetIssue = **existing;
        // The newest change-log entry tells when the source last changed, in Jira's own zone.
        if (FromIssue.Changelog) {
            startOfChanges =
                jira::NewestChange(FromIssue.Changelog->Histories).value_or(startOfChanges);
        }
        if (!SetSyncIssueProperty(source, startOfChanges, now, FromIssue.Key, targetIssue.Key)) {
            log::Error(
                Sprintf("Unable to add sync issue property to source issue %s.", FromIssue.Key));
        }
        if (!SetSyncIssueProperty(target, startOfChanges, now, targetIssue.Key, FromIssue.Key)) {
            log::Error(
                Sprintf("Unable to add sync issue property to target issue %s.", targetIssue.Key));
        }
        return;
    }
    if (const auto* created = std::get_if<const jira::CreateIssueResponse*>(&CurrentIssue)) {
        const jira::CreateIssueResponse& newIssue = **created;
        if (!SetSyncIssueProperty(source, startOfChanges, now, FromIssue.Key, newIssue.ID)) {
            log::Error(
                Sprintf("Unable to add sync issue property to source issue %s.", FromIssue.Key));
        }
        if (!SetSyncIssueProperty(target, startOfChanges, now, newIssue.ID, FromIssue.Key)) {
            log::Error(
                Sprintf("Unable to add sync issue property to target issue %s.", newIssue.ID));
        }
        return;
    }
    log::Error("Unsupported Issue type");
}

} // namespace quorvex::sync
