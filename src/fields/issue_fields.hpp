// The field services' share of a new issue payload or of an edit: the system fields
// (default assignee, versions, security, defaults, components, labels), then the custom
// fields when they are synced.
#pragma once

#include "core/error.hpp"
#include "core/json.hpp"
#include "jira/records.hpp"

namespace quorvex::run {
struct PushContext;
class SyncMeta;
} // namespace quorvex::run

namespace quorvex::fields {

// currentTarget is the target issue of an edit, or nullptr for a new issue. A returned error
// means the issue cannot be synced; smaller problems are only logged.
Status syncIssueFields(run::PushContext& ctx,
                       run::SyncMeta& meta,
                       const jira::Issue& source,
                       const jira::CustomFields& sourceCustomFields,
                       const jira::Issue* currentTarget,
                       Json& payload);

} // namespace quorvex::fields
