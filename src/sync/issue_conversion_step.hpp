// The first step of an update: a target issue whose source moved between sub-task and
// standard issue is converted through Jira's wizard pages before its edit is built.
#pragma once

#include "core/error.hpp"
#include "fields/field_mapping.hpp"
#include "jira/records.hpp"

namespace quorvex::run {
struct PushContext;
class SyncMeta;
} // namespace quorvex::run

namespace quorvex::sync {

// Makes the target client that keeps Jira's session cookie (for every updated issue, so a
// failing target set-up shows at once), then converts the target when its kind differs from
// its source's. An error ends the update of the issue.
Status convertTargetIssueKind(run::PushContext& ctx,
                              const jira::Issue& source,
                              const jira::Issue& target,
                              run::SyncMeta& meta,
                              const fields::EpicInfo& epic);

} // namespace quorvex::sync
