// Pieces that the create payload and the edit of an issue build the same way: the issue
// type, the rewritten description, the target epic, the epic relation and the priority.
#pragma once

#include "core/error.hpp"
#include "core/json.hpp"
#include "jira/records.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace quorvex::run {
struct PushContext;
} // namespace quorvex::run

namespace quorvex::sync {

// {"id": mapped id} when the run maps the source type, else {"name": trimmed type name}.
Json issueTypeObject(const run::PushContext& ctx, const jira::Issue& source);

// The source description with its attachment references named as on the target.
std::string rewrittenDescription(const jira::Issue& source);

// Key of the target issue made from the source issue sourceKey (an epic when isEpic);
// nullopt when there is none.
Result<std::optional<std::string>>
findSyncedTargetKey(const run::PushContext& ctx, std::string_view sourceKey, bool isEpic);

// Key of the target issue made from the source epic epicLink; nullopt when there is none.
Result<std::optional<std::string>> findTargetEpicKey(const run::PushContext& ctx,
                                                     std::string_view epicLink);

// Cloud targets take the epic as "parent", Server targets in their epic link field.
void setEpicRelation(const run::PushContext& ctx, Json& fields, const std::string& targetEpicKey);

// The target's epic name field (Server targets only; Cloud has no such field).
void setEpicName(const run::PushContext& ctx, Json& fields, const std::string& epicName);

// Maps the source priority into fields["priority"] when priority sync is on; a missing
// mapping is logged and flagged, and still writes the (empty) id. announce: log the
// "will sync the priority field" line first, as a create does.
void applyPriority(run::PushContext& ctx, const jira::Issue& source, Json& fields, bool announce);

// The target priority id applyPriority writes (empty after a missing mapping, which is
// logged and flagged); nullopt when none is written.
std::optional<std::string>
mappedPriorityID(run::PushContext& ctx, const jira::Issue& source, bool announce);

} // namespace quorvex::sync
