// The issue property "mirrantIssueProperty", written on the source and on the target issue
// after every sync with when the changes began and when the sync wrote it.
#pragma once

#include "core/error.hpp"
#include "core/jira_time.hpp"
#include "jira/records.hpp"
#include "run/pair_state.hpp"
#include "run/target_issue.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace quorvex::jira {
class Client;
} // namespace quorvex::jira

namespace quorvex::run {
class SyncMeta;
} // namespace quorvex::run

namespace quorvex::sync {

using run::kSyncIssuePropertyKey;

struct IssueSyncPropertyValue {
    Time StartOfChanges;
    Time LastSync;
    std::string ReferenceIssue; // left out when empty
    // On the source: the pair as its sync left it; left out while the pair must be synced
    // again.
    std::optional<run::PairState> State;
};

// The two values one sync writes, and the target issue (key or id) the second one goes to.
struct SyncIssueProperties {
    IssueSyncPropertyValue source;
    IssueSyncPropertyValue target;
    std::string targetKeyOrId;
};

Json ToJSON(const IssueSyncPropertyValue& value);

struct SyncIssuePropertyHelperService {
    ::quorvex::run::SyncMeta& SyncMeta;
    jira::Issue& FromIssue;
    run::TargetIssue CurrentIssue;

    // Writes the property on both issues; failures are logged per side and stop nothing.
    // now is the time of this sync in UTC.
    void SetSyncIssueProperties(Time startOfChanges, Time now);

    // The values SetSyncIssueProperties writes; nullopt (and "Unsupported Issue type" logged)
    // for a target form that takes none.
    std::optional<SyncIssueProperties> Values(Time startOfChanges, Time now);
    // One side's write; a failure is logged and stops nothing.
    void WriteSource(const IssueSyncPropertyValue& value);
    void WriteTarget(const SyncIssueProperties& values);
};

// One property write on issueKeyOrId.
Result<IssueSyncPropertyValue> SetSyncIssueProperty(jira::Client& client,
                                                    Time startOfChanges,
                                                    Time lastSync,
                                                    std::string_view issueKeyOrId,
                                                    std::string_view referenceIssue);

} // namespace quorvex::sync
