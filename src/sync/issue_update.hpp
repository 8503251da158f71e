// The edit that brings an existing target issue in line with its source issue.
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

// {"fields": {...}} for a PUT on the target issue: summary and description are always
// rewritten; never holds "project" and never sets a sub-task's parent.
Result<Json> updateIssue(run::PushContext& ctx,
                         const jira::Issue& source,
                         const jira::Issue& target,
                         run::SyncMeta& meta);

} // namespace quorvex::sync
