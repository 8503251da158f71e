/*
 * Appends a marker naming the target issue to the source issue's summary, so the source shows
 * where its issue was synced to. SyncBack runs each enabled sync-back step.
 * handleSystemFieldsSyncBack builds a SyncBackService for one issue, runs it and only logs
 * failures.
 */
#include "sync/sync_back.hpp"

#include "config/config.hpp"
#include "core/text.hpp"
#include "jira/client.hpp"
#include "jira/issue_service.hpp"
#include "log/logger.hpp"
#include "run/sync_meta.hpp"

namespace quorvex::sync {

namespace {

// Each marker is this word followed by the target key in parentheses; it is both written into the
// summary and searched for in it.
constexpr std::string_view kSyncBackMarkerWord = "RAZido";

} // namespace

// Does nothing and succeeds unless syncIssueKeyOnSummary is set on the source server's config.
Status SyncBackService::SyncBack() const {
    if (SyncMeta.SyncConfig.serverFrom.syncIssueKeyOnSummary) {
        if (auto synced = SyncBackIssueKey(); !synced) {
            return Wrap("syncBackIssueKey", synced.error());
        }
    }
    return {};
}

Status SyncBackService::SyncBackIssueKey() const {
    const std::string key = run::TargetKey(TargetIssue);
    const std::string marker = Sprintf("%s(%s)", kSyncBackMarkerWord, key);
    const std::string& summary = FromIssue.Fields ? FromIssue.Fields->Summary : std::string();
    // The search makes repeated syncs idempotent: once the marker is present, no update is sent. A
    // summary that only holds a marker for a different target key does not match and gets a second
    // marker.
    if (summary.find(marker) != std::string::npos) {
        return {};
    }
    // Example: summary "Broken login" and key "TGT-7" give "Broken login RAZido(TGT-7)". With no
    // fields the summary is empty, so the new one starts with a space.
    const std::map<std::string, Json> body = {
        {"fields", {{"summary", Sprintf("%s %s(%s)", summary, kSyncBackMarkerWord, key)}}}};
    auto updated = SyncMeta.FromJiraClient->IssueService.UpdateIssue(FromIssue.Key, body);
    if (!updated) {
        return std::unexpected(*std::move(updated.err));
    }
    return {};
}

void handleSystemFieldsSyncBack(const jira::Issue& source,
                                run::TargetIssue target,
                                run::SyncMeta& meta,
                                bool targetExists) {
    const SyncBackService service{source, target, meta, targetExists};
    if (auto synced = service.SyncBack(); !synced) {
        // The error is only logged, so the caller cannot tell whether the sync-back ran.
        log::Error(synced.error().text());
    }
}

} // namespace quorvex::sync
