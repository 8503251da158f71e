// The body of the create request for a source issue that has no target issue yet.
#pragma once

#include "core/error.hpp"
#include "core/json.hpp"

namespace quorvex::jira {
struct Issue;
} // namespace quorvex::jira

namespace quorvex::sync {

struct PushContext;
class SyncMeta;

// {"fields": {...}}: project, identity summary, type, description, parent or epic relation,
// request type, priority, and what the field services add. Searches the target for the
// synced parent or epic; sends nothing else.
Result<Json> generateNewIssue(PushContext& ctx, const jira::Issue& source, SyncMeta& meta);

} // namespace quorvex::sync
