// The issue property "mirrantWorkflowIssueProperty": when the tool last synchronised the
// workflow status of an issue, written on both issues of a pair in two-way mode.
#pragma once

#include "core/error.hpp"
#include "core/jira_time.hpp"
#include "core/json.hpp"

#include <optional>
#include <string_view>

namespace quorvex {
class Clock;
} // namespace quorvex

namespace quorvex::jira {
class Client;
} // namespace quorvex::jira

namespace quorvex::workflow {

inline constexpr std::string_view kWorkflowIssuePropertyKey = "mirrantWorkflowIssueProperty";

struct WorkflowIssuePropertyValue {
    // In UTC; the zero time when the stored value has none.
    Time LastSyncAtStatus;
};

// {"lastSyncAtStatus": RFC 3339 in UTC with up to nine fraction digits}.
Json ToJSON(const WorkflowIssuePropertyValue& value);

// The stored value; lastSyncAtStatus may carry "Z" or a "+hh:mm" offset.
Result<WorkflowIssuePropertyValue> WorkflowIssuePropertyFromJSON(const Json& value);

// The issue's property, nullopt when the issue has none (Jira answers 404).
Result<std::optional<WorkflowIssuePropertyValue>> GetWorkflowIssueProperty(jira::Client& client,
                                                                           std::string_view key);

// Writes the clock's current time on the issue and returns what was written.
Result<WorkflowIssuePropertyValue>
SetWorkflowIssueProperty(jira::Client& client, std::string_view key, const Clock& clock);

} // namespace quorvex::workflow
