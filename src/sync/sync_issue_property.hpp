// The issue property "mirrantIssueProperty", written on the source and on the target issue
// after every sync with when the changes began and when the sync wrote it.
#pragma once

#include "core/error.hpp"
#include "core/jira_time.hpp"
#include "jira/records.hpp"
#include "run/target_issue.hpp"

#include <string>
#include <string_view>

namespace quorvex::jira {
class Client;
} // namespace quorvex::jira

namespace quorvex::run {
class SyncMeta;
} // namespace quorvex::run

namespace quorvex::sync {

inline constexpr std::string_view kSyncIssuePropertyKey = "mirrantIssueProperty";

struct IssueSyncPropertyValue {
    Time StartOfChanges;
    Time LastSync;
    std::string ReferenceIssue; // left out when empty
};

Json ToJSON(const IssueSyncPropertyValue& value);

struct SyncIssuePropertyHelperService {
    ::quorvex::run::SyncMeta& SyncMeta;
    jira::Issue& FromIssue;
    run::TargetIssue CurrentIssue;

    // Writes the property on both issues; failures are logged per side and stop nothing.
    // now is the time of this sync in UTC.
    void SetSyncIssueProperties(Time startOfChanges, Time now);
};

// One property write on issueKeyOrId.
Result<IssueSyncPropertyValue> SetSyncIssueProperty(jira::Client& client,
                                                    Time startOfChanges,
                                                    Time lastSync,
                                                    std::string_view issueKeyOrId,
                                                    std::string_view referenceIssue);

} // namespace quorvex::sync
