// The sync-back marker: "RAZido(TARGET-KEY)" appended to the source summary, so people on
// the source site see where their issue went.
#pragma once

#include "core/error.hpp"
#include "jira/records.hpp"
#include "run/target_issue.hpp"

namespace quorvex::run {
class SyncMeta;
} // namespace quorvex::run

namespace quorvex::sync {

struct SyncBackService {
    const jira::Issue& FromIssue;
    ::quorvex::run::TargetIssue TargetIssue;
    ::quorvex::run::SyncMeta& SyncMeta;
    bool TargetExists = false;

    // Every enabled sync-back; the marker's failure is wrapped with "syncBackIssueKey".
    Status SyncBack() const;

    // Appends the marker unless the source summary already holds it.
    Status SyncBackIssueKey() const;
};

// Runs the sync-back of one issue; failures are logged and never stop the issue's other steps.
void handleSystemFieldsSyncBack(const jira::Issue& source,
                                run::TargetIssue target,
                                run::SyncMeta& meta,
                                bool targetExists);

} // namespace quorvex::sync
