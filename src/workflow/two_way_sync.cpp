// Two-way status sync: whichever issue of a pair a person moved since the last status sync
// is followed by the other; when both moved, the configured conflict rule decides.
#include "config/config.hpp"
#include "core/text.hpp"
#include "jira/client.hpp"
#include "log/logger.hpp"
#include "run/sync_meta.hpp"
#include "workflow/time_text.hpp"
#include "workflow/workflow_helper_service.hpp"
#include "workflow/workflow_property.hpp"

namespace quorvex::workflow {

namespace {

ToolUser toolUserOf(const config::Server& server) {
    return {server.auth.username, server.auth.accountId};
}

Time lastSyncOf(const std::optional<WorkflowIssuePropertyValue>& property) {
    return property ? StatusSyncedUntil(*property) : Time();
}

// The issue's site's time up to which its status changes are taken into account now: its
// latest status change seen, or its `updated` as read, whichever is later.
Time seenUntil(const jira::Issue& issue, const std::optional<FieldChange>& latest) {
    const Time updated = issue.Fields ? issue.Fields->Updated : Time();
    return latest && latest->Entry.Created > updated ? latest->Entry.Created : updated;
}

std::string currentStatusID(const jira::Issue& issue) {
    if (!issue.Fields || !issue.Fields->Status) {
        return {};
    }
    return issue.Fields->Status->ID;
}

} // namespace

quorvex::Status WorkflowHelperService::TwoWaySync() {
    const config::Config& conf = SyncMeta.SyncConfig;
    if (conf.syncSettings.workflowStatus.direction != "two-way") {
        return Fail(
            Sprintf("problem doing two way status sync. sync direction must be (%s)", "two-way"));
    }
    const auto* existing = std::get_if<const jira::Issue*>(&CurrentIssue);
    if (existing == nullptr || *existing == nullptr) {
        return Fail("unsupported issue type");
    }
    const jira::Issue& target = **existing;
    if (target.Key.empty()) {
        return Fail("problem executing two way status sync. issue must already have been created "
                    "first");
    }
    jira::Client& targetClient = *SyncMeta.ToJiraClient;
    jira::Client& sourceClient = *SyncMeta.FromJiraClient;
    auto targetProperty = GetWorkflowIssueProperty(targetClient, target.Key);
    if (!targetProperty) {
        return Wrap("problem getting workflow issue property on target server",
                    targetProperty.error());
    }
    auto sourceProperty = GetWorkflowIssueProperty(sourceClient, FromIssue.Key);
    if (!sourceProperty) {
        return Wrap("problem getting workflow issue property on source server",
                    sourceProperty.error());
    }
    if (!*targetProperty && !*sourceProperty) {
        log::Warning(Sprintf(
            "both issues source (%s) and target (%s) have not yet initiated a workflow sync",
            FromIssue.Key,
            target.Key));
        return InitialStatusSync();
    }
    PairChanges changes;
    changes.Target =
        QUORVEX_TRY(getLatestStatusChange(target, targetClient, conf.serverTo.isCloud));
    changes.Source =
        QUORVEX_TRY(getLatestStatusChange(FromIssue, sourceClient, conf.serverFrom.isCloud));
    changes.TargetCandidate = isIssueCandidateForWorkflowSync(
        changes.Target, lastSyncOf(*targetProperty), toolUserOf(conf.serverTo));
    changes.SourceCandidate = isIssueCandidateForWorkflowSync(
        changes.Source, lastSyncOf(*sourceProperty), toolUserOf(conf.serverFrom));
    log::Info(Sprintf("sync status target to source: %v", changes.TargetCandidate));
    log::Info(Sprintf("sync status source to target: %v", changes.SourceCandidate));
    return transitionFollowing(target, changes, "conflict detected for syncing issue statuses.");
}

// A pair that never had a status sync: any status change at all makes a side the one to
// follow, whoever made it and whenever.
quorvex::Status WorkflowHelperService::InitialStatusSync() {
    log::Info("initiating initial workflow sync for existing synced issues.");
    const auto* existing = std::get_if<const jira::Issue*>(&CurrentIssue);
    if (existing == nullptr || *existing == nullptr) {
        return Fail("unsupported issue");
    }
    const jira::Issue& target = **existing;
    const config::Config& conf = SyncMeta.SyncConfig;
    PairChanges changes;
    auto targetChange =
        getLatestStatusChange(target, *SyncMeta.ToJiraClient, conf.serverTo.isCloud);
    if (!targetChange) {
        return Wrap("", targetChange.error());
    }
    auto sourceChange =
        getLatestStatusChange(FromIssue, *SyncMeta.FromJiraClient, conf.serverFrom.isCloud);
    if (!sourceChange) {
        return Wrap("", sourceChange.error());
    }
    if (!*targetChange && !*sourceChange) {
        log::Info("no status change history found for both issues.");
        return {};
    }
    changes.Target = *std::move(targetChange);
    changes.Source = *std::move(sourceChange);
    changes.TargetCandidate = changes.Target.has_value();
    changes.SourceCandidate = changes.Source.has_value();
    return transitionFollowing(
        target, changes, "conflict detected for initial syncing issue statuses.");
}

quorvex::Status WorkflowHelperService::transitionFollowing(const jira::Issue& target,
                                                           PairChanges changes,
                                                           std::string_view conflict) {
    if (changes.TargetCandidate && changes.SourceCandidate) {
        log::Warning(conflict);
        const std::string decision = QUORVEX_TRY(resolveConflict(*changes.Target, *changes.Source));
        if (decision == "source") {
            changes.TargetCandidate = false;
        } else if (decision == "target") {
            changes.SourceCandidate = false;
        } else {
            return Fail(Sprintf("invalid conflict resolution decision: %v", decision));
        }
    }
    if (changes.TargetCandidate) {
        if (auto moved = transitionIssue(
                FromIssue, currentStatusID(target), "target", *SyncMeta.FromJiraClient);
            !moved) {
            return Wrap("error transitioning source issue", moved.error());
        }
        writeBothProperties(target, changes);
    }
    if (changes.SourceCandidate) {
        if (auto moved = transitionIssue(
                target, currentStatusID(FromIssue), "source", *SyncMeta.ToJiraClient);
            !moved) {
            return Wrap("error transitioning target issue", moved.error());
        }
        writeBothProperties(target, changes);
    }
    return {};
}

// Each issue gets, in its own site's time, how far its status changes were seen, so the
// change just followed is not followed again, while a person's change after this sync is
// new however far the site's clock is from this machine's. (The transition just made is
// the tool's and never asks to be followed.) A failed write costs at most one needless
// transition later, so it does not stop the run.
void WorkflowHelperService::writeBothProperties(const jira::Issue& target,
                                                const PairChanges& changes) {
    if (auto written = SetWorkflowIssueProperty(
            *SyncMeta.FromJiraClient, FromIssue.Key, m_clock, seenUntil(FromIssue, changes.Source));
        !written) {
        log::Error(Sprintf("problem setting workflow issue property on source server transition %v",
                           written.error()));
    }
    if (auto written = SetWorkflowIssueProperty(
            *SyncMeta.ToJiraClient, target.Key, m_clock, seenUntil(target, changes.Target));
        !written) {
        log::Error(Sprintf("problem setting workflow issue property on target server transition %v",
                           written.error()));
    }
}

Result<std::string> WorkflowHelperService::resolveConflict(const FieldChange& targetChange,
                                                           const FieldChange& sourceChange) const {
    const config::ConflictResolution& rules =
        SyncMeta.SyncConfig.syncSettings.workflowStatus.conflictResolution;
    if (rules.serverPriority.enabled) {
        const std::string& server = rules.serverPriority.server;
        if (server == "source") {
            log::Warning("Conflict resolution: Prioritizing source issue status.");
            return std::string("source");
        }
        if (server == "target") {
            log::Warning("Conflict resolution: Prioritizing target issue status.");
            return std::string("target");
        }
        return Fail(Sprintf("unknown server priority: %v", server));
    }
    if (!rules.latestStatusChangePriority.enabled) {
        return Fail("conflict resolution strategy not enabled");
    }
    log::Warning("Conflict resolution: Using the issue with the most recent status change.");
    const Time& targetTime = targetChange.Entry.Created;
    const Time& sourceTime = sourceChange.Entry.Created;
    if (targetTime > sourceTime) {
        log::Info(Sprintf("Target status change (%v) is after source (%v). Using target status.",
                          FullTime(targetTime),
                          FullTime(sourceTime)));
        return std::string("target");
    }
    // Equal instants go to the source: it is the side the sync exists for.
    log::Info(Sprintf("Source status change (%v) is after target (%v). Using source status.",
                      FullTime(sourceTime),
                      FullTime(targetTime)));
    return std::string("source");
}

} // namespace quorvex::workflow
