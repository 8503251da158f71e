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
    // This machine's time of the status sync, in UTC; the zero time when the stored value has
    // none. Only read where StatusSeenUntil is missing (values written by older versions): the
    // machine's clock and the site's need not agree.
    Time LastSyncAtStatus;
    // In the issue's own site's time: every status change of the issue up to this instant was
    // taken into account by the sync, so only a later one asks the other side to follow. Zero:
    // any status change does. nullopt: the stored value predates it.
    std::optional<Time> StatusSeenUntil;
};

// {"lastSyncAtStatus": ..., "statusSeenUntil": ...}, both RFC 3339 in UTC with up to nine
// fraction digits; the second only when known.
Json ToJSON(const WorkflowIssuePropertyValue& value);

// The instant after which a status change of the issue is new to the sync, in the issue's
// site's time when the value records it.
Time StatusSyncedUntil(const WorkflowIssuePropertyValue& value);

// The stored value; lastSyncAtStatus may carry "Z" or a "+hh:mm" offset.
Result<WorkflowIssuePropertyValue> WorkflowIssuePropertyFromJSON(const Json& value);

// The issue's property, nullopt when the issue has none (Jira answers 404).
Result<std::optional<WorkflowIssuePropertyValue>> GetWorkflowIssueProperty(jira::Client& client,
                                                                           std::string_view key);

// Writes the clock's current time and seenUntil (the issue's site's time up to which its
// status changes were taken into account) on the issue and returns what was written.
Result<WorkflowIssuePropertyValue> SetWorkflowIssueProperty(jira::Client& client,
                                                            std::string_view key,
                                                            const Clock& clock,
                                                            const Time& seenUntil);

} // namespace quorvex::workflow
