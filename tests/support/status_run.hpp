// Pushes that move workflow statuses, for the workflow status integration tests. The source
// site has To Do 1, In Progress 3, Done 10000, Blocked 4 and Review 5, transitions 11, 21 and
// 31 leading from anywhere to To Do, In Progress and Done, and writes times at +0100. The
// target has Open 101, Doing 103 and Closed 110: Start (711) only from Open, Finish (721) only
// from Doing, Back to doing (712), Reopen (701) and Close (702) from anywhere; it writes times
// at -0500. Both know alice and bob.
#pragma once

#include "support/push_run.hpp"

#include <cstddef>
#include <string>
#include <vector>

namespace quorvex::pushtest {

inline constexpr const char* kWorkflowProperty = "mirrantWorkflowIssueProperty";
inline constexpr const char* kSeededSync = "2024-01-01T00:00:00Z";

// The source's and the target's statuses, workflow and time zone above, into a seed.
void AddSourceWorkflow(Json& seed);
void AddTargetWorkflow(Json& seed);

// The status mappings, keyed by the lower-case issue type name that the file writes.
Json WorkflowSettings(const std::string& direction);

// A task in status, created on day of January 2023.
Json StatusTask(const std::string& key,
                const std::string& summary,
                const std::string& status,
                int day);

// A change-log entry that moved the issue from one status to another.
Json StatusChange(const std::string& author,
                  const std::string& created,
                  const std::string& from,
                  const std::string& to);

Json WithHistory(Json issue, std::vector<Json> changes);

// The issue with a workflow property whose last status sync was at lastSync.
Json WithSyncedAt(Json issue, const std::string& lastSync);

// A task whose pair had its last status sync on 1 January 2024, with its change log.
Json SyncedTask(const std::string& key,
                const std::string& summary,
                const std::string& status,
                int day,
                std::vector<Json> history = {});

// Two sites with the workflows above and a configuration that syncs status.
class StatusRun : public PushRun {
public:
    StatusRun(std::vector<Json> sourceIssues,
              std::vector<Json> targetIssues,
              const std::string& direction,
              bool targetCloud = false);
};

std::string StatusOf(const jirasim::Site& site, const std::string& key);

Json PropertyOf(const jirasim::Site& site, const std::string& key);

// The log entries whose message is exactly text, as "level: message".
std::vector<std::string> Logged(const testing::RunResult& run, const std::string& text);

size_t Requests(const jirasim::Site& site, const std::string& method, const std::string& part);

// What the status step asks of a site about one issue: its workflow property, the
// transitions, and (on Cloud) the change log.
size_t StatusRequests(const jirasim::Site& site, const std::string& key);

} // namespace quorvex::pushtest
