// The body of the create request for a source issue that has no target issue yet.
#pragma once

#include "core/error.hpp"
#include "core/json.hpp"

namespace quorvex::jira {
struct Issue;
} // namespace quorvex::jira

namespace quorvex::run {
struct PushContext;
class SyncMeta;
} // namespace quorvex::run

namespace quorvex::sync {

// {"fields": {...}}: project, identity summary, type, description, parent or epic relation,
// request type, priority, and what the field services add. Searches the target for the
// synced parent or epic; sends nothing else.
Result<Json>
generateNewIssue(run::PushContext& ctx, const jira::Issue& source, run::SyncMeta& meta);

} // namespace quorvex::sync
